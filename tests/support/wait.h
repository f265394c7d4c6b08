#pragma once

#include <chrono>
#include <functional>

namespace quorvel::testing {

// Polls `condition` every few milliseconds until it holds or `timeout` passes;
// tests wait for what they expect instead of sleeping a fixed time.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace quorvel::testing
