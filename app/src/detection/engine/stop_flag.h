#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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

  // For a holder that sleeps on something else: `wake` is called when the
  // flag is set (at once when it is set already), until the returned
  // registration is dropped. It must not block.
  class WakeRegistration;
  [[nodiscard]] WakeRegistration call_when_set(std::function<void()> wake) const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool set = false;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> wakers;
    std::uint64_t next_waker = 0;
  };
  std::shared_ptr<State> state_;
};

class StopFlag::WakeRegistration {
 public:
  WakeRegistration(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
  ~WakeRegistration();
  WakeRegistration(const WakeRegistration&) = delete;
  WakeRegistration& operator=(const WakeRegistration&) = delete;

 private:
  std::shared_ptr<State> state_;
  std::uint64_t id_;
};

}  // namespace quorvel::detection
