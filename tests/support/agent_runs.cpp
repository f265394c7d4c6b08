/*
 * Wraps each of three detectors' run functions in a lambda handed to DetectorRun, which later
 * calls it with a stop flag, an event sink and a cycle pause. Each lambda passes on that pause,
 * the test's ManualClock and the chosen change-feed factory as the detector's options. Stop flag
 * and sink are moved straight through to the detector.
 */
#include "support/agent_runs.h"

#include <utility>

#include "detection/agents/antigravity.h"
#include "detection/agents/grok.h"

namespace quorvel::testing {

using detection::CyclePause;
using detection::EventSink;
using detection::StopFlag;

// `values` is captured by reference, so the caller must keep it alive for as long as the run's
// worker may call the detector.
DetectorRun start_editor_run(const detection::EditorLogValues& values, const ManualClock& clock,
                             platform::ChangeFeedFactory create_feed) {
  return DetectorRun("editor-detector", [&values, clock, create_feed = std::move(create_feed)](
                                            StopFlag stop_flag, EventSink sink, CyclePause pause) {
    detection::run_editor_log_detector(values, std::move(stop_flag), std::move(sink),
                                       {.pause = std::move(pause), .clock = clock, .create_feed = create_feed});
  });
}

// The feed factory is moved into the lambda once and passed to the detector on each call.
GrokRun::GrokRun(const ManualClock& clock, platform::ChangeFeedFactory create_feed)
    : DetectorRun("grok-detector", [clock, create_feed = std::move(create_feed)](StopFlag stop_flag, EventSink sink,
                                                                                 CyclePause pause) {
        detection::run_grok_detector(std::move(stop_flag), std::move(sink),
                                     {.pause = std::move(pause), .clock = clock, .create_feed = create_feed});
      }) {}

// Besides handing the clock to the detector's options, the run keeps it in clock_ so that scan()
// and advance() can move it.
AntigravityRun::AntigravityRun(const ManualClock& clock, platform::ChangeFeedFactory create_feed)
    : DetectorRun("antigravity-detector",
                  [clock, create_feed = std::move(create_feed)](StopFlag stop_flag, EventSink sink, CyclePause pause) {
                    detection::run_antigravity_detector(
                        std::move(stop_flag), std::move(sink),
                        {.pause = std::move(pause), .clock = clock, .create_feed = create_feed});
                  }),
      clock_(clock) {}

}  // namespace quorvel::testing
