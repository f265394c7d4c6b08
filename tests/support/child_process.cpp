/*
 * Runs a helper program through spawn_program and ends it either with SIGTERM in stop, which the
 * destructor calls, or by waiting in wait_for_exit; both set pid_ to 0 so a reaped child is not
 * signalled or waited on again.
 */
#include "support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "support/program.h"
#include "support/wait.h"

namespace quorvel::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) { start(argv, nullptr); }

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output) {
  start(argv, &output);
}

void ChildProcess::start(const std::vector<std::string>& argv, const std::filesystem::path* output) {
  pid_ = spawn_program(argv, output);
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
  if (pid_ == 0) {
    return;
  }
  kill(pid_, SIGTERM);
  // Retries only when a signal interrupts the wait, so the child is reaped and leaves no zombie.
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = 0;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  int status = 0;
  const bool ended = pid_ != 0 && wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
  if (!ended) {
    return std::nullopt;
  }
  pid_ = 0;
  if (!WIFEXITED(status)) {
    return std::nullopt;
  }
  return WEXITSTATUS(status);
}

bool process_exists(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

}  // namespace quorvel::testing
