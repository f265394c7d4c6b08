#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace quorvel::testing {

// A steady clock that moves only when the test moves it, so a rule of time is
// shown without sleeping. It is called wherever the code takes a clock
// function; copies share one time, so a copy handed to a worker thread sees
// every move the test makes.
class ManualClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit ManualClock(TimePoint start = {})
      : ticks_(std::make_shared<std::atomic<Ticks>>(start.time_since_epoch().count())) {}

  TimePoint operator()() const { return TimePoint(TimePoint::duration(ticks_->load())); }
  TimePoint now() const { return (*this)(); }

  void advance(TimePoint::duration by) const { *ticks_ += by.count(); }
  void set(TimePoint at) const { *ticks_ = at.time_since_epoch().count(); }

 private:
  using Ticks = TimePoint::duration::rep;
  std::shared_ptr<std::atomic<Ticks>> ticks_;
};

}  // namespace quorvel::testing
