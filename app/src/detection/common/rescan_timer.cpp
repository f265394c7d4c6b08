/*
 * Reports due once the interval has passed since construction or the last restart, by the given
 * clock.
 */
#include "detection/common/rescan_timer.h"

#include <utility>

namespace quorvel::detection {

RescanTimer::RescanTimer(std::chrono::milliseconds interval, Clock clock)
    : interval_(interval), clock_(std::move(clock)), last_(clock_()) {}

bool RescanTimer::due() const { return clock_() - last_ >= interval_; }

void RescanTimer::restart() { last_ = clock_(); }

}  // namespace quorvel::detection
