#pragma once

#include <memory>
#include <string>

#include "app_state.h"
#include "settings/app_config.h"
#include "shell/shell.h"

namespace quorvel::commands {

struct DetectionStatus {
  bool running = false;
  bool enabled = false;
  settings::AgentToggles agents;
};

DetectionStatus get_detection_status(AppState& state);

// {"running":...,"enabled":...,"agents":{...}}, the agents in their settings order.
std::string write_detection_status_json(const DetectionStatus& status);

// Stops the current run (waiting for it to settle when one runs) and starts a
// new one when the settings have detection enabled, all under the engine's lock.
void restart_detection(AppState& state, const std::shared_ptr<shell::Shell>& shell);

void stop_detection(AppState& state);

}  // namespace quorvel::commands
