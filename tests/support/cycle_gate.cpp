/*
 * Shares one State between the gate and each pause it hands out, so the detector thread and the
 * test thread meet on one mutex and condition variable.
 */
#include "support/cycle_gate.h"

namespace quorvel::testing {

CycleGate::CycleGate() : state_(std::make_shared<State>()) {}

CycleGate::~CycleGate() { open(); }

std::function<void()> CycleGate::pause() const {
  return [state = state_] {
    std::unique_lock lock(state->mutex);
    ++state->finished;
    state->changed.notify_all();
    // Example: after the first cycle finished is 1 and allowed 0, so the pause blocks;
    // run_one_cycle sets allowed to 1 and it returns, then the next pause makes finished 2 and
    // blocks again.
    state->changed.wait(lock, [&] { return state->open || state->allowed >= state->finished; });
  };
}

bool CycleGate::wait_for_cycles(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->finished >= count; });
}

std::size_t CycleGate::finished_cycles() const {
  const std::lock_guard lock(state_->mutex);
  return state_->finished;
}

bool CycleGate::run_one_cycle(std::chrono::milliseconds timeout) {
  std::size_t target = 0;
  {
    const std::lock_guard lock(state_->mutex);
    state_->allowed = state_->finished;
    target = state_->finished + 1;
  }
  state_->changed.notify_all();
  return wait_for_cycles(target, timeout);
}

void CycleGate::open() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->open = true;
  }
  state_->changed.notify_all();
}

}  // namespace quorvel::testing
