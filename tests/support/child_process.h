#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

// A helper program a test runs beside itself (an X server, a window manager, a
// stand-in agent), ended and reaped when the test is done with it.
class ChildProcess {
 public:
  // Starts argv[0] as spawn_program does (support/program.h): killed when the
  // thread that started it ends. Throws when it cannot start.
  explicit ChildProcess(const std::vector<std::string>& argv);
  // The same, with its standard output written to the file `output`.
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Terminates the program and waits for it; calling it again does nothing.
  void stop();
  // Waits until the program ends by itself: its exit status, or nothing when
  // it is still running after `timeout` or was ended by a signal.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

 private:
  void start(const std::vector<std::string>& argv, const std::filesystem::path* output);

  pid_t pid_ = 0;
};

// Whether a process with this id exists, a zombie included.
bool process_exists(pid_t pid);

}  // namespace quorvel::testing
