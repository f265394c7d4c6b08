#pragma once

#include <chrono>
#include <functional>

namespace quorvel::testing {

// Polls `condition` every few milliseconds until it holds or `timeout` passes;
// tests wait for what they expect instead of sleeping a fixed time. The
// deadline is generous: a sanitizer build on two busy cores can take tens of
// seconds to start a program and show its window, and it costs nothing
// when the condition comes in time.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace quorvel::testing
