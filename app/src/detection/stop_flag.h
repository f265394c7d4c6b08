#pragma once

#include <memory>

#include "util/guarded.h"

namespace quorvel::detection {

// A shared boolean behind a plain blocking mutex, false when made. Copies share
// the one flag; each holder polls or sets it, taking the mutex only for that.
class StopFlag {
 public:
  StopFlag();

  void set() const;
  void clear() const;
  bool is_set() const;

 private:
  util::Shared<bool> flag_;
};

}  // namespace quorvel::detection
