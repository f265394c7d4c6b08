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

void CyclePause::operator()(const StopFlag& stop_flag) const {
  if (pause_) {
    pause_();
  } else {
    stop_flag.wait_for(period_);
  }
}

CyclePause sleep_between_cycles(std::chrono::milliseconds period) { return CyclePause(period); }

void run_cycles(const StopFlag& stop_flag, const std::function<void()>& cycle, const CyclePause& pause) {
  while (!stop_flag.is_set()) {
    cycle();
    pause(stop_flag);
  }
}

}  // namespace quorvel::detection
