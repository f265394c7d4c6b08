#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "detection/engine/detector_state.h"
#include "detection/engine/event_sink.h"
#include "detection/engine/stop_flag.h"
#include "settings/app_config.h"
#include "shell/shell.h"
#include "sound/player.h"
#include "util/guarded.h"

namespace quorvel::detection {

// An agent as a detection run knows it: its word (switch name and thread name
// suffix) and its detector's start operation.
struct AgentDetector {
  std::string_view agent;
  bool settings::AgentToggles::*switched_on;
  std::function<void(DetectorState&, EventSink)> start;
};

// The six agents in the order a run starts them.
std::vector<AgentDetector> standard_agent_detectors();

// One detection run at a time: a dispatcher, one supervisor per agent switched
// on and a keeper, told to wind down through stop flags and never waited for.
// Callers hold the engine's own lock around start and stop.
class DetectionEngine {
 public:
  explicit DetectionEngine(std::vector<AgentDetector> detectors = standard_agent_detectors());

  void start(std::shared_ptr<shell::Shell> shell, util::Shared<settings::AppConfig> config,
             util::Shared<sound::SoundPlayer> player);
  void stop();

  bool running() const { return running_; }
  // One flag per supervisor of the current run, then the keeper's.
  const std::vector<StopFlag>& stop_flags() const { return stop_flags_; }

 private:
  std::vector<AgentDetector> detectors_;
  std::vector<StopFlag> stop_flags_;
  bool running_ = false;
};

}  // namespace quorvel::detection
