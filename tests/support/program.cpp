/*
 * Starts programs with fork and exec and tells the caller whether exec succeeded. The child
 * reports a failure's errno over a close-on-exec pipe, so the parent's read sees end of file once
 * exec has replaced the child. spawn_program returns the running child's pid; run_program waits on
 * it and checks its exit status.
 */
#include "support/program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace quorvel::testing {
namespace {

// In the child, between fork and exec: only async-signal-safe calls. Writes
// errno to `report` and ends when the program cannot be started.
[[noreturn]] void become(char* const* argv, const char* output, pid_t parent, int report) {
  // The death signal is set first and the parent is checked after it, because a parent that died
  // before prctl would never send the signal.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent) {
    const int file = output == nullptr ? -1 : open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // dup2 puts the file on standard output without close-on-exec, so it survives exec while the
    // descriptor open returned is closed by exec.
    if (output == nullptr || (file >= 0 && dup2(file, STDOUT_FILENO) >= 0)) {
      execvp(argv[0], argv);
    }
  }
  const int error = errno;
  [[maybe_unused]] const auto written = write(report, &error, sizeof error);
  _exit(127);
}

}  // namespace

pid_t spawn_program(const std::vector<std::string>& arguments, const std::filesystem::path* output) {
  // execvp needs writable char pointers, so the arguments are copied and their buffers pointed at,
  // with a null entry ending the list.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (auto& argument : copies) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  // The child reports a failed start through this pipe; exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot start " + arguments.at(0));
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    become(argv.data(), output == nullptr ? nullptr : output->c_str(), parent, report[1]);
  }
  close(report[1]);
  int error = pid < 0 ? errno : 0;
  if (pid > 0) {
    ssize_t got = 0;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    // No bytes means exec closed the pipe and the program runs. Bytes mean the child is exiting
    // with 127, so it is reaped here before the throw.
    if (got <= 0) {
      error = 0;
    } else {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  close(report[0]);
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot start " + arguments.at(0));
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
