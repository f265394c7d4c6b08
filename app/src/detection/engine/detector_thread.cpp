#include "detection/engine/detector_thread.h"

#include <utility>

#include "platform/detached_thread.h"
#include "platform/thread_name.h"

namespace quorvel::detection {

void start_detector(DetectorState& state, EventSink sink, std::string thread_name, DetectorWorker worker) {
  state.stop_flag.clear();
  // No thread: nothing is logged and nothing retried (the run goes on without this agent).
  (void)platform::start_detached_thread([stop_flag = state.stop_flag, sink = std::move(sink),
                                         thread_name = std::move(thread_name), worker = std::move(worker)]() mutable {
    platform::set_current_thread_name(thread_name);
    worker(std::move(stop_flag), std::move(sink));
  });
}

void CyclePause::operator()(const StopFlag& stop_flag, NextCycle next, ChangeWait* changes) const {
  if (pause_) {
    pause_();
    return;
  }
  if (next == NextCycle::OnTime || changes == nullptr) {
    stop_flag.wait_for(period_);
    return;
  }
  // A change a feed reports is looked at when it is reported; a burst of
  // them is taken whole by that look.
  changes->wait_for_change();
}

CyclePause sleep_between_cycles(std::chrono::milliseconds period) { return CyclePause(period); }

void run_cycles(const StopFlag& stop_flag, const std::function<void()>& cycle, const CyclePause& pause) {
  while (!stop_flag.is_set()) {
    cycle();
    pause(stop_flag);
  }
}

void run_cycles(const StopFlag& stop_flag, const std::function<NextCycle()>& cycle, const CyclePause& pause,
                ChangeWait& changes) {
  const auto waking = stop_flag.call_when_set([&changes] { changes.wake(); });
  while (!stop_flag.is_set()) {
    pause(stop_flag, cycle(), &changes);
  }
}

}  // namespace quorvel::detection
