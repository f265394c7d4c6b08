#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quorvel::testing {

// Starts a program found on PATH with `arguments` (the first is its name); throws when it cannot.
pid_t spawn_program(const std::vector<std::string>& arguments);

// Runs it to its end; throws unless it exits with 0.
void run_program(const std::vector<std::string>& arguments);

}  // namespace quorvel::testing
