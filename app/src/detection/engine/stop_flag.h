#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quorvel::detection {

// A shared boolean behind a plain blocking mutex, false when made. Copies share
// the one flag; each holder reads or sets it, taking the mutex only for that,
// or sleeps until it is set.
class StopFlag {
 public:
  StopFlag();

  // Also wakes every holder waiting for the flag.
  void set() const;
  void clear() const;
  bool is_set() const;

  // Sleeps until the flag is set or `timeout` has passed on the monotonic
  // clock, without waking in between; true when it is set.
  bool wait_for(std::chrono::milliseconds timeout) const;
  // Sleeps until the flag is set.
  void wait() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool set = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace quorvel::detection
