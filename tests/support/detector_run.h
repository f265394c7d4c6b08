#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "detection/agent_event.h"
#include "detection/common/detector_thread.h"
#include "detection/detector_state.h"
#include "detection/event_channel.h"
#include "detection/event_sink.h"
#include "detection/stop_flag.h"
#include "support/cycle_gate.h"

namespace quorvel::testing {

// One detection run of a detector's worker on its real thread, started the way
// its start operation starts it and paced by a gate: the first cycle follows
// set-up at once, later ones run only when the test asks. Events arrive on a
// real channel, which closes once the worker has let go of its sink.
class DetectorRun {
 public:
  // The worker body with the pause it must use between cycles.
  using Worker = std::function<void(detection::StopFlag, detection::EventSink, detection::CyclePause)>;

  // Returns when set-up and the first cycle are done.
  DetectorRun(std::string thread_name, Worker worker);
  ~DetectorRun();
  DetectorRun(const DetectorRun&) = delete;
  DetectorRun& operator=(const DetectorRun&) = delete;

  // Runs one more cycle and waits for its end.
  bool poll();
  std::size_t polls() const;

  // The next event, waiting for it a while.
  std::optional<detection::AgentEvent> next_event();
  // Whatever has arrived by now.
  std::vector<detection::AgentEvent> arrived();

  // Ends the run and waits until the worker has let go of the sink; returns
  // what arrived until then.
  std::vector<detection::AgentEvent> stop();

 private:
  CycleGate gate_;
  detection::DetectorState state_;
  std::optional<detection::Receiver<detection::AgentEvent>> receiver_;
};

}  // namespace quorvel::testing
