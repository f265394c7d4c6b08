#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "detection/engine/agent_event.h"
#include "detection/engine/detector_state.h"
#include "detection/engine/detector_thread.h"
#include "detection/engine/event_channel.h"
#include "detection/engine/event_sink.h"
#include "detection/engine/stop_flag.h"
#include "support/cycle_gate.h"

namespace quorvel::testing {

// One detection run of a detector's worker on its real, named thread, paced by
// a gate: the first cycle follows set-up at once, later ones run only when the
// test asks. Events arrive through a real channel.
class DetectorRun {
 public:
  // The worker body with the pause it must use between cycles.
  using Worker = std::function<void(detection::StopFlag, detection::EventSink, detection::CyclePause)>;

  // Returns once set-up and the first cycle are done.
  DetectorRun(std::string thread_name, Worker worker);
  ~DetectorRun();
  DetectorRun(const DetectorRun&) = delete;
  DetectorRun& operator=(const DetectorRun&) = delete;

  // Lets one more cycle run and waits until it has finished.
  bool run_cycle();
  // Cycles finished after the first.
  std::size_t later_cycles() const;

  // The next event, waiting for it a while.
  std::optional<detection::AgentEvent> next_event();
  // Whatever has arrived by now.
  std::vector<detection::AgentEvent> arrived();

  // Ends the run and waits until the worker has let go of the sink, which
  // closes the channel; returns what arrived until then.
  std::vector<detection::AgentEvent> stop();

 private:
  CycleGate gate_;
  detection::DetectorState state_;
  std::optional<detection::Receiver<detection::AgentEvent>> receiver_;
};

// Runs a detector's worker on its named thread with the real pause `pause`
// (its own sleep between cycles), and calls `write` again and again until the
// worker reports an event, a minute at most; then stops the worker and waits
// until it lets go of the sink. Returns that first event.
std::optional<detection::AgentEvent> first_event_at_own_pace(
    std::string thread_name,
    const std::function<void(detection::StopFlag, detection::EventSink, detection::CyclePause)>& worker,
    detection::CyclePause pause, const std::function<void()>& write);

// Every event until the last sender is gone, which the test expects within a
// few seconds.
std::vector<detection::AgentEvent> receive_until_closed(detection::Receiver<detection::AgentEvent>& receiver);

// The names of this process's threads, as the kernel keeps them (15 bytes).
std::vector<std::string> thread_names();

}  // namespace quorvel::testing
