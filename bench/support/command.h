#pragma once

#include <string>
#include <vector>

namespace quorvel::bench {

struct CommandResult {
  int exit_code = -1;
  std::string output;        // what it wrote on standard output
  double cpu_seconds = 0.0;  // user and system time it took
};

// Runs a program found on PATH with `arguments` (the first is its name) to its
// end, collecting its standard output; exit code -1 when it could not start.
CommandResult run_command(const std::vector<std::string>& arguments);

// The CPU time this thread has used so far.
double thread_cpu_seconds();

}  // namespace quorvel::bench
