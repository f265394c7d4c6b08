#pragma once

#include <optional>

#include "platform/file_lock.h"

namespace quorvel::app {

// What keeps a second copy of the program out when no session bus can: the
// lock file "quorvel.lock" in XDG_RUNTIME_DIR or, when that one cannot be had
// (no such folder, or a link or a folder at its name), the one in the settings
// folder. Using the second place, or neither, logs one warning.
class InstanceLock {
 public:
  enum class State {
    Held,           // this copy keeps any later one out
    HeldElsewhere,  // another copy runs
    Unavailable,    // nothing keeps a second copy out: this one must not run
  };

  static InstanceLock take();

  State state() const { return state_; }

 private:
  State state_ = State::Unavailable;
  std::optional<platform::FileLock> lock_;
};

}  // namespace quorvel::app
