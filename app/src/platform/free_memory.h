#pragma once

namespace quorvel::platform {

// Gives the heap's free pages back to the system. The allocator keeps what a
// burst of work freed (a priming walk's listings, watches of folders gone) for
// reuse, and a program that idles for days would hold it for nothing.
void return_free_memory();

}  // namespace quorvel::platform
