/*
 * Reads the engine and the settings into a status for the page, and restarts or stops detection
 * through the engine.
 */
#include "commands/detection_commands.h"

#include "settings/compact_object_writer.h"
#include "settings/compact_writer.h"

namespace quorvel::commands {

DetectionStatus get_detection_status(AppState& state) {
  DetectionStatus status;
  // The engine's lock is let go at the end of this statement, before the settings lock is taken.
  status.running = state.engine->lock()->running();
  const auto config = state.config->lock();
  status.enabled = config->enabled;
  status.agents = config->agents;
  return status;
}

std::string write_detection_status_json(const DetectionStatus& status) {
  std::string text;
  settings::CompactObjectWriter object(text);
  object.bool_member("running", status.running);
  object.bool_member("enabled", status.enabled);
  settings::write_agent_toggles_json(object, "agents", status.agents);
  object.end();
  return text;
}

void restart_detection(AppState& state, const std::shared_ptr<shell::Shell>& shell) {
  // The engine's lock is held across both the stop and the start. The settings lock is taken
  // inside it, keeping the shared engine-then-config order.
  const auto engine = state.engine->lock();
  engine->stop();
  const bool enabled = state.config->lock()->enabled;
  if (enabled) {
    engine->start(shell, state.config, state.player);
  }
}

void stop_detection(AppState& state) { state.engine->lock()->stop(); }

}  // namespace quorvel::commands
