#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::testing {

// Starts a program found on PATH with `arguments` (the first is its name), with
// this process's environment and every descriptor that is not close-on-exec,
// and its standard output written to `output` when one is given. Throws when it
// cannot start. The program is killed when the thread that started it ends, so
// that a test that crashes leaves nothing behind holding the test runner's
// output open (ctest waits for that pipe to close).
pid_t spawn_program(const std::vector<std::string>& arguments, const std::filesystem::path* output = nullptr);

// Runs it to its end; throws unless it exits with 0.
void run_program(const std::vector<std::string>& arguments);

}  // namespace quorvel::testing
