#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvel::testing {

// Paces a detector's cycles from a test: the pause it hands out counts each
// finished cycle and then waits until the test lets the next one start. So a
// test knows when set-up and a cycle are done, and no poll runs unless it asks.
// The pause may outlive the gate; destroying the gate lets every cycle run.
class CycleGate {
 public:
  CycleGate();
  ~CycleGate();
  CycleGate(const CycleGate&) = delete;
  CycleGate& operator=(const CycleGate&) = delete;

  std::function<void()> pause() const;

  // Waits until `count` cycles have finished. The deadlines are as generous
  // as wait_until's: a cycle over large files under a sanitizer on a busy
  // machine can take seconds.
  bool wait_for_cycles(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  std::size_t finished_cycles() const;

  // Lets one more cycle start, and waits until it has finished.
  bool run_one_cycle(std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Lets every later cycle run without waiting.
  void open();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t finished = 0;
    std::size_t allowed = 0;  // cycles allowed to start after the first
    bool open = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace quorvel::testing
