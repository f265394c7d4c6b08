#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <system_error>

namespace quorvel::platform {

// Runs `work` on a new thread whose stack holds `stack_bytes`, and waits until
// it has ended. Fails with the system's code when the thread cannot be made;
// `work` then never runs. `work` must not throw.
std::expected<void, std::error_code> run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace quorvel::platform
