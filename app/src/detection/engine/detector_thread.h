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

// What a worker does between two cycles: by default it sleeps its period, or
// less when its stop flag is set meanwhile; a test may pace cycles itself.
class CyclePause {
 public:
  template <typename Pause>
  requires std::invocable<Pause&> CyclePause(Pause pause)
      : pause_(std::move(pause)) {}  // NOLINT(google-explicit-constructor): a test's pacing
  explicit CyclePause(std::chrono::milliseconds period) : period_(period) {}

  void operator()(const StopFlag& stop_flag) const;

 private:
  std::function<void()> pause_;
  std::chrono::milliseconds period_{};
};

// A sleep of `period` that a stop cuts short.
CyclePause sleep_between_cycles(std::chrono::milliseconds period);

// The worker's cycles: the stop flag is read at the top of every cycle, so a
// stop is noticed only between cycles; `cycle` does the work, then `pause`.
void run_cycles(const StopFlag& stop_flag, const std::function<void()>& cycle, const CyclePause& pause);

}  // namespace quorvel::detection
