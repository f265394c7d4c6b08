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
  const auto idle_from = std::chrono::steady_clock::now();
  changes->wait_for_change();
  if (stop_flag.is_set()) {
    return;
  }
  // On the beat of the cycles not run: a burst of changes is looked at no
  // more often than before, and a look comes as soon after a change as before.
  const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - idle_from);
  stop_flag.wait_for(period_ - idle % period_);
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
