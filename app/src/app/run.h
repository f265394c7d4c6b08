#pragma once

namespace quorvel::app {

// The program: start-up in its fixed order on the calling (main) thread, then
// the shell's event loop, which ends only with the process. A failure to start
// is written to standard error and ends the process with status 101.
[[noreturn]] void run();

}  // namespace quorvel::app
