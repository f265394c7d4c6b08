#include "support/program.h"

#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

extern char** environ;

namespace quorvel::testing {

pid_t spawn_program(const std::vector<std::string>& arguments) {
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (auto& argument : copies) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv.at(0), nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + arguments.at(0));
  }
  return pid;
}

void run_program(const std::vector<std::string>& arguments) {
  int status = 0;
  waitpid(spawn_program(arguments), &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments.at(0) + " failed");
  }
}

}  // namespace quorvel::testing
