#pragma once

#include <expected>
#include <functional>
#include <string>

namespace quorvel::platform {

// Runs `work` on a new thread that nobody joins. Fails with the system's
// reason when the thread cannot be made; `work` and all it owns are then
// destroyed here without running. `work` must not throw.
std::expected<void, std::string> start_detached_thread(std::move_only_function<void()> work);

}  // namespace quorvel::platform
