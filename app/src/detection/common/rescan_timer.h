#pragma once

#include <chrono>
#include <functional>

namespace quorvel::detection {

// When a rescanning detector looks for new files again: once `interval` or
// more has passed on the monotonic clock since the last restart. The clock is
// given so that tests can move time themselves.
class RescanTimer {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit RescanTimer(std::chrono::milliseconds interval, Clock clock = std::chrono::steady_clock::now);

  bool due() const;
  void restart();

 private:
  std::chrono::milliseconds interval_;
  Clock clock_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace quorvel::detection
