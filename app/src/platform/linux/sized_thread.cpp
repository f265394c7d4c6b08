/*
 * Runs a caller's function on a new pthread with a chosen stack size and blocks until the function
 * returns. Setup failures come back as system error codes.
 */
#include "platform/sized_thread.h"

#include <pthread.h>

namespace quorvel::platform {
namespace {

void* run_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

std::error_code system_error(int code) { return {code, std::system_category()}; }

}  // namespace

std::expected<void, std::error_code> run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (const int failed = pthread_attr_init(&attributes); failed != 0) {
    return std::unexpected(system_error(failed));
  }
  int failed = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (failed == 0) {
    failed = pthread_create(&thread, &attributes, run_work, const_cast<std::function<void()>*>(&work));
  }
  // The attributes are destroyed on success and on failure alike.
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    return std::unexpected(system_error(failed));
  }
  // This wait keeps the reference to work valid for the whole run.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace quorvel::platform
