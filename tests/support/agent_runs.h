#pragma once

#include <chrono>
#include <utility>

#include "detection/agents/editor_log_detector.h"
#include "platform/change_feed.h"
#include "support/detector_run.h"
#include "support/manual_clock.h"

namespace quorvel::testing {

// Runs of the rescanning detectors' workers on their real threads: cycles
// run when the test asks, the clock that decides when new files are looked
// for moves only when the test moves it, and the test chooses the change feed.

DetectorRun start_editor_run(const detection::EditorLogValues& values, const ManualClock& clock,
                             platform::ChangeFeedFactory create_feed = platform::create_change_feed);

class GrokRun : public DetectorRun {
 public:
  explicit GrokRun(const ManualClock& clock = ManualClock(),
                   platform::ChangeFeedFactory create_feed = platform::create_change_feed);
};

class AntigravityRun : public DetectorRun {
 public:
  explicit AntigravityRun(platform::ChangeFeedFactory create_feed = platform::create_change_feed)
      : AntigravityRun(ManualClock(), std::move(create_feed)) {}

  // One cycle after the scan interval has passed.
  bool scan() {
    clock_.advance(std::chrono::milliseconds(1500));
    return run_cycle();
  }
  void advance(std::chrono::milliseconds by) { clock_.advance(by); }

 private:
  AntigravityRun(const ManualClock& clock, platform::ChangeFeedFactory create_feed);

  ManualClock clock_;
};

}  // namespace quorvel::testing
