/*
 * Runs a function in a forked child, optionally as an unprivileged user, and hands the text it
 * returns back through a pipe. The parent reads until end of file, polling against one overall
 * deadline. On timeout it kills the child. In every case it reaps the child, then turns a timeout
 * or a failed exit into an exception.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quorvel::testing {
namespace {

constexpr uid_t kNobody = 65534;

bool drop_privileges() {
  if (geteuid() != 0) {
    return true;
  }
  // The groups are changed before the user id, because once the user id is dropped the process can
  // no longer change them.
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

void write_all(int fd, const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto written = ::write(fd, rest.data(), rest.size());
    if (written <= 0) {
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Whether the pipe has something to say (or was closed) before `until`.
bool readable_before(int fd, std::chrono::steady_clock::time_point until) {
  for (;;) {
    // Remaining time is recomputed on each pass, so an interrupted poll does not extend the
    // deadline. Rounding up avoids a zero timeout while time is left. The clamp at 0 matters
    // because a negative timeout makes poll wait forever.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd waiting{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (ready > 0) {
      return true;
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

int wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::string run_in_child(const std::function<std::string()>& body, ChildUser user, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) {
    throw std::runtime_error("cannot make a pipe");
  }
  const pid_t child = ::fork();
  if (child < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (user == ChildUser::Unprivileged && !drop_privileges()) {
      ::_exit(2);
    }
    write_all(pipe_ends[1], body());
    ::_exit(0);  // no destructors, no leak report: the test process owns those
  }
  ::close(pipe_ends[1]);
  // The parent's copy of the write end is closed just above, so end of file arrives once the child
  // exits.
  std::string text;
  char buffer[4096];
  bool in_time = true;
  for (;;) {
    if (!readable_before(pipe_ends[0], until)) {
      in_time = false;
      break;
    }
    const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR)) {
      break;
    }
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(pipe_ends[0]);
  if (!in_time) {
    ::kill(child, SIGKILL);
  }
  const int status = wait_for(child);
  if (!in_time) {
    throw std::runtime_error("the child did not finish its body in time");
  }
  // Exit code 2 from a failed privilege drop, a crash in the body, or death by signal all end
  // here.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the child did not finish its body");
  }
  return text;
}

std::string run_unprivileged(const std::function<std::string()>& body) {
  return run_in_child(body, ChildUser::Unprivileged, std::chrono::minutes(2));
}

}  // namespace quorvel::testing
