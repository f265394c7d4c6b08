/*
 * Starts a program with its standard output sent into a pipe, reads that output until the pipe
 * closes, then reaps the child with wait4 to get its exit code and the user and system CPU time it
 * used. Also reads the CPU clock of the calling thread.
 */
#include "support/command.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>

extern char** environ;

namespace quorvel::bench {

CommandResult run_command(const std::vector<std::string>& arguments) {
  CommandResult result;
  int pipe_ends[2];
  // If no pipe can be made, the result keeps its defaults: exit code -1, empty output, zero CPU
  // seconds.
  if (pipe(pipe_ends) != 0) {
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the pipe's write end becomes standard output and both original ends are closed,
  // so stdout is the only copy it holds.
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  std::vector<char*> argv;
  for (const auto& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading, or read would never see end of file
  // while a writer stays open.
  close(pipe_ends[1]);
  // When the spawn fails there is nothing to read or reap, so exit code -1 stands for "could not
  // start".
  if (spawned == 0) {
    std::array<char, 4096> buffer{};
    ssize_t got = 0;
    while ((got = read(pipe_ends[0], buffer.data(), buffer.size())) > 0) {
      result.output.append(buffer.data(), static_cast<std::size_t>(got));
    }
    int status = 0;
    struct rusage usage {};
    // wait4 hands back the usage of this one child, so its CPU time is counted apart from this
    // process's own.
    wait4(pid, &status, 0, &usage);
    // A child ended by a signal also reports -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto seconds = [](const timeval& time) {
      return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    result.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  close(pipe_ends[0]);
  return result;
}

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace quorvel::bench
