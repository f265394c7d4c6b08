#pragma once

#include <functional>
#include <string>

namespace quorvel::testing {

// Runs `body` in a forked child as a user without privileges (as "nobody" when
// the test runs as root, for whom permission bits stop nothing) and returns the
// text it returned. The child shares nothing with the test but what it inherits
// at the fork, so call this before the test starts any thread. Throws when the
// child cannot be made or does not finish its body.
std::string run_unprivileged(const std::function<std::string()>& body);

}  // namespace quorvel::testing
