#include "platform/free_memory.h"

#include <malloc.h>

namespace quorvel::platform {

// Every thread's arena, not only the main one, and free pages inside them.
void return_free_memory() { ::malloc_trim(0); }

}  // namespace quorvel::platform
