/*
 * Puts a worker to sleep on two descriptors at once, an eventfd that wake() writes to and the
 * caller's change descriptor, until either is readable or a deadline passes. wait() loops on poll
 * and works out the time left on each round, so interruptions and events that concern nothing do
 * not stretch the timeout.
 */
#include "platform/linux/change_waiter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <system_error>
#include <utility>

namespace quorvel::platform {

std::expected<std::unique_ptr<ChangeWaiter>, std::string> ChangeWaiter::create(int changes,
                                                                               std::function<bool()> read_events) {
  const int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    return std::unexpected(std::system_category().message(errno));
  }
  return std::unique_ptr<ChangeWaiter>(new ChangeWaiter(changes, std::move(read_events), wake_fd));
}

ChangeWaiter::~ChangeWaiter() { ::close(wake_fd_); }

bool ChangeWaiter::wait(std::optional<std::chrono::milliseconds> timeout) {
  const auto deadline = timeout ? std::optional(std::chrono::steady_clock::now() + *timeout) : std::nullopt;
  for (;;) {
    int wait_ms = -1;
    if (deadline) {
      // Rounding up means 0.4 ms left waits 1 ms instead of 0 and spinning; a passed deadline
      // gives 0, so poll returns at once.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      wait_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    // With `changes_` at -1, poll ignores that entry and only a wake or the timeout ends the wait.
    pollfd watched[] = {{wake_fd_, POLLIN, 0}, {changes_, POLLIN, 0}};
    const int ready = ::poll(watched, std::size(watched), wait_ms);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      return false;
    }
    if (ready < 0) {
      return true;  // a look then says what failed
    }
    if (watched[0].revents != 0) {
      std::uint64_t count = 0;
      // Reading resets the counter to zero, so several wake() calls end a single wait.
      static_cast<void>(::read(wake_fd_, &count, sizeof count));
      return true;
    }
    if (read_events_()) {
      return true;
    }
    // Only events that concern nothing looked at: sleep on.
  }
}

void ChangeWaiter::wake() {
  const std::uint64_t one = 1;
  static_cast<void>(::write(wake_fd_, &one, sizeof one));
}

}  // namespace quorvel::platform
