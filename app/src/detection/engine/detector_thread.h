#pragma once

#include <chrono>
#include <concepts>
#include <functional>
#include <string>
#include <utility>

#include "detection/engine/detector_state.h"
#include "detection/engine/event_sink.h"
#include "detection/engine/stop_flag.h"

namespace quorvel::detection {

// A detector's worker body: runs until it finds its share of the stop flag set,
// then returns, releasing its shares.
using DetectorWorker = std::function<void(StopFlag stop_flag, EventSink sink)>;

// The start operation every detector shares: clears the state's stop flag and
// runs `worker` on a detached thread named `thread_name`, with a share of the
// flag and the sink. Returns at once; when the thread cannot be created the
// agent simply goes unwatched for this run, without a word.
void start_detector(DetectorState& state, EventSink sink, std::string thread_name, DetectorWorker worker);

// What a cycle asks of the pause after it.
enum class NextCycle {
  OnTime,    // after the period: something can only be found by looking
  OnChange,  // as soon as its change feed tells of a change
};

// What a worker can sleep on until there is a change to look at.
class ChangeWait {
 public:
  virtual ~ChangeWait() = default;
  // Returns when there may be a change to look at, or after wake().
  virtual void wait_for_change() = 0;
  // Ends the wait under way, or else the next one; from any thread.
  virtual void wake() = 0;
};

// What a worker does between two cycles: by default it sleeps its period, or
// less when its stop flag is set meanwhile; a test may pace cycles itself.
// A cycle that can only find what its change feed tells of sleeps until the
// feed has something, and the next one looks at it at once: the cycles that
// would have found nothing are not run.
class CyclePause {
 public:
  template <typename Pause>
  requires std::invocable<Pause&> CyclePause(Pause pause)
      : pause_(std::move(pause)) {}  // implicit: a test passes its own pacing as it is
  explicit CyclePause(std::chrono::milliseconds period) : period_(period) {}

  void operator()(const StopFlag& stop_flag, NextCycle next = NextCycle::OnTime, ChangeWait* changes = nullptr) const;

 private:
  std::function<void()> pause_;
  std::chrono::milliseconds period_{};
};

// A sleep of `period` that a stop cuts short.
CyclePause sleep_between_cycles(std::chrono::milliseconds period);

// The worker's cycles: the stop flag is read at the top of every cycle, so a
// stop is noticed only between cycles; `cycle` does the work, then `pause`.
void run_cycles(const StopFlag& stop_flag, const std::function<void()>& cycle, const CyclePause& pause);
// The same, where each cycle says what the pause after it is to wait for;
// the flag's setting ends a wait on `changes` at once.
void run_cycles(const StopFlag& stop_flag, const std::function<NextCycle()>& cycle, const CyclePause& pause,
                ChangeWait& changes);

}  // namespace quorvel::detection
