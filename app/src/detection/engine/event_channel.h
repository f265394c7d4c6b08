#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvel::detection {

// An unbounded first-in-first-out channel with many senders and one receiver.
// A send never blocks and fails, handing the value back, once the receiver is
// gone; a receive reports the channel closed once every sender is gone and
// nothing is left in it.

enum class ReceiveError { Timeout, Closed };

namespace channel_detail {

template <typename T>
struct State {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace channel_detail

template <typename T>
class Receiver;

// A copyable handle; every copy is one more sender, and the channel closes
// when the last one is destroyed.
template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) { add_sender(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      std::swap(state_, copy.state_);
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      Sender taken(std::move(other));
      std::swap(state_, taken.state_);
    }
    return *this;
  }
  ~Sender() { drop_sender(); }

  std::expected<void, T> send(T value) const {
    if (!state_) {
      return std::unexpected(std::move(value));
    }
    {
      const std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) {
        return std::unexpected(std::move(value));
      }
      state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return {};
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();

  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  void add_sender() {
    if (state_) {
      const std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  void drop_sender() {
    if (!state_) {
      return;
    }
    bool last = false;
    {
      const std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) {
      state_->ready.notify_all();
    }
    state_.reset();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

// The one receiving end; destroying it makes every later send fail.
template <typename T>
class Receiver {
 public:
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      Receiver taken(std::move(other));
      std::swap(state_, taken.state_);
    }
    return *this;
  }
  ~Receiver() {
    if (!state_) {
      return;
    }
    std::deque<T> dropped;  // destroyed after the lock is let go
    const std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->queue);
  }

  // Waits for the next value; empty once the channel is closed and drained.
  std::optional<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [this] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  // As receive, but gives up after `timeout`.
  std::expected<T, ReceiveError> receive_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    if (!state_->ready.wait_for(lock, timeout, [this] { return !state_->queue.empty() || state_->senders == 0; })) {
      return std::unexpected(ReceiveError::Timeout);
    }
    auto value = take(lock);
    if (!value) {
      return std::unexpected(ReceiveError::Closed);
    }
    return std::move(*value);
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();

  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  std::optional<T> take(const std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) {
      return std::nullopt;
    }
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

// A new channel: its first sender and its receiver.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quorvel::detection
