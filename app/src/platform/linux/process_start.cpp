#include "platform/process_start.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/detached_thread.h"

extern char** environ;

namespace quorvel::platform {
namespace {

// posix_spawn's attribute and file-action objects, destroyed on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0 or the first error number.
  int detach() {
    // Its own session, so it has no controlling terminal and outlives ours;
    // default signal handling and an empty mask, whatever this thread uses.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int error =
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    error = error != 0 ? error : posix_spawnattr_setsigmask(&attributes_, &none);
    error = error != 0 ? error : posix_spawnattr_setsigdefault(&attributes_, &all);
    error = error != 0 ? error : posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    error = error != 0 ? error : posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    error = error != 0 ? error : posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
    error = error != 0 ? error : posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    return error;
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// Nobody waits for a detached program, so a thread of its own collects its exit
// status; otherwise every started program would stay behind as a zombie.
void reap_when_done(pid_t child) {
  // Without a thread the program still runs; it is reaped when this process ends.
  (void)start_detached_thread([child] {
    pthread_setname_np(pthread_self(), "process-reaper");
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
}

}  // namespace

std::expected<void, std::string> start_detached(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  SpawnSetup setup;
  int error = setup.detach();
  pid_t child = 0;
  if (error == 0) {
    error = posix_spawnp(&child, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
  }
  if (error != 0) {
    return std::unexpected(
        fmt::format("could not start {}: {}", program, std::error_code(error, std::generic_category()).message()));
  }
  reap_when_done(child);
  return {};
}

}  // namespace quorvel::platform
