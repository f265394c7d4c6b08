#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace quorvel::testing {

// Who runs the body of run_in_child.
enum class ChildUser { Same, Unprivileged };

// Runs `body` in a forked child and returns the text it returned. The child
// shares nothing with the test but what it inherits at the fork, so call this
// before the test starts any thread. An unprivileged child runs as "nobody"
// when the test runs as root, for whom permission bits stop nothing. A child
// still running after `deadline` is killed, so a body that hangs fails the
// test instead of stalling it. Throws when the child cannot be made, does not
// finish its body or runs out of time.
std::string run_in_child(const std::function<std::string()>& body, ChildUser user, std::chrono::milliseconds deadline);

// run_in_child as an unprivileged user, with a deadline no sound body reaches.
std::string run_unprivileged(const std::function<std::string()>& body);

}  // namespace quorvel::testing
