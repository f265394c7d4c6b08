#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace quorvel::util {

// A value behind its own plain blocking mutex; the value is reached only
// through a Lock, so it cannot be touched without holding the mutex.
template <typename T>
class Guarded {
 public:
  class Lock {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Lock(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  template <typename... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

  Lock lock() { return Lock(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_;
};

// The shared, reference-counted form every long-lived piece of state takes.
template <typename T>
using Shared = std::shared_ptr<Guarded<T>>;

template <typename T, typename... Args>
Shared<T> make_shared_guarded(Args&&... args) {
  return std::make_shared<Guarded<T>>(std::forward<Args>(args)...);
}

}  // namespace quorvel::util
