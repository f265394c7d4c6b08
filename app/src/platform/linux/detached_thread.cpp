/*
 * Starts `work` on a thread that is never joined, and turns the std::system_error thrown when no
 * thread can be made into an error text.
 */
#include "platform/detached_thread.h"

#include <system_error>
#include <thread>
#include <utility>

namespace quorvel::platform {

std::expected<void, std::string> start_detached_thread(std::move_only_function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return {};
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace quorvel::platform
