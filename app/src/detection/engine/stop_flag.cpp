/*
 * Copies share one State in which a mutex guards the boolean and a list of wake callbacks keyed by
 * rising ids. set raises the boolean, calls each registered callback while holding the mutex, then
 * wakes every thread sleeping in wait or wait_for. A WakeRegistration holds the same State and,
 * when destroyed, removes only its own entry by id.
 */
#include "detection/engine/stop_flag.h"

#include <algorithm>
#include <utility>

namespace quorvel::detection {

StopFlag::StopFlag() : state_(std::make_shared<State>()) {}

void StopFlag::set() const {
  {
    const std::lock_guard lock(state_->mutex);
    state_->set = true;
    // Under the lock, so that a registration dropped meanwhile is never called.
    for (const auto& [id, wake] : state_->wakers) {
      wake();
    }
  }
  // Notified after the mutex is released, so woken sleepers can take it at once.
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
  // wait_until returns the predicate's last value, so a flag set right at the deadline still
  // yields true.
  return state_->changed.wait_until(lock, deadline, [this] { return state_->set; });
}

void StopFlag::wait() const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->set; });
}

StopFlag::WakeRegistration StopFlag::call_when_set(std::function<void()> wake) const {
  const std::lock_guard lock(state_->mutex);
  if (state_->set) {
    // Called at once, yet still registered below, so a later clear then set calls it again.
    wake();
  }
  const auto id = state_->next_waker++;
  state_->wakers.emplace_back(id, std::move(wake));
  return {state_, id};
}

StopFlag::WakeRegistration::~WakeRegistration() {
  const std::lock_guard lock(state_->mutex);
  std::erase_if(state_->wakers, [this](const auto& waker) { return waker.first == id_; });
}

}  // namespace quorvel::detection
