#include "detection/engine/stop_flag.h"

namespace quorvel::detection {

StopFlag::StopFlag() : state_(std::make_shared<State>()) {}

void StopFlag::set() const {
  {
    const std::lock_guard lock(state_->mutex);
    state_->set = true;
  }
  state_->changed.notify_all();
}

void StopFlag::clear() const {
  const std::lock_guard lock(state_->mutex);
  state_->set = false;
}

bool StopFlag::is_set() const {
  const std::lock_guard lock(state_->mutex);
  return state_->set;
}

bool StopFlag::wait_for(std::chrono::milliseconds timeout) const {
  // The deadline is taken once, so a spurious wake-up sleeps only the rest.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_until(lock, deadline, [this] { return state_->set; });
}

void StopFlag::wait() const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->set; });
}

}  // namespace quorvel::detection
