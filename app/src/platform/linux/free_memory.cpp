#include "platform/free_memory.h"

#include <malloc.h>

#include <mutex>

namespace quorvel::platform {

// Every thread's arena, not only the main one, and free pages inside them.
// One call at a time: when another allocator serves malloc (a sanitizer's),
// the first call sets up glibc's own arenas, and two first calls at once
// trim an arena the other has not finished setting up.
void return_free_memory() {
  static std::mutex one_at_a_time;
  const std::lock_guard lock(one_at_a_time);
  ::malloc_trim(0);
}

}  // namespace quorvel::platform
