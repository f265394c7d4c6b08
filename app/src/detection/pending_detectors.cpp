#include "detection/common/detector_thread.h"
#include "detection/detectors.h"

// Agents whose detectors are still being written: their workers only wait for
// the stop flag, so the engine runs every agent the same way meanwhile.
namespace quorvel::detection {
namespace {

void start_idle_detector(DetectorState& state, EventSink sink, std::string thread_name) {
  start_detector(state, std::move(sink), std::move(thread_name), [](StopFlag stop_flag, EventSink) {
    run_cycles(stop_flag, [] {}, sleep_between_cycles(std::chrono::milliseconds(500)));
  });
}

}  // namespace

void start_antigravity_detector(DetectorState& state, EventSink sink) {
  start_idle_detector(state, std::move(sink), "antigravity-detector");
}

}  // namespace quorvel::detection
