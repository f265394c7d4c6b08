#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvel::platform {

// The sleep of a worker that looks only at what changed: until there is
// something to look at, or it is woken.
class ChangeWaiter {
 public:
  // `changes`: a descriptor readable while events are queued, or -1 when
  // another thread reads them and wakes the waiter instead. `read_events`
  // reads them when it is readable: true when they tell of something to look
  // at, false to sleep on.
  static std::expected<std::unique_ptr<ChangeWaiter>, std::string> create(int changes,
                                                                          std::function<bool()> read_events);
  ~ChangeWaiter();
  ChangeWaiter(const ChangeWaiter&) = delete;
  ChangeWaiter& operator=(const ChangeWaiter&) = delete;

  // False when only the timeout ended it.
  bool wait(std::optional<std::chrono::milliseconds> timeout);
  // Ends the wait under way, or else the next one; from any thread.
  void wake();

 private:
  ChangeWaiter(int changes, std::function<bool()> read_events, int wake_fd)
      : changes_(changes), read_events_(std::move(read_events)), wake_fd_(wake_fd) {}

  const int changes_;
  const std::function<bool()> read_events_;
  const int wake_fd_;
};

}  // namespace quorvel::platform
