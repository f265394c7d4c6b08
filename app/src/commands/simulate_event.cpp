#include "commands/simulate_event.h"

#include "detection/engine/agent_event.h"

namespace quorvel::commands {

// Builds a finished event and plays the finished sound at global volume times finished volume,
// while holding the config lock. The config lock is taken before the player's, the same order
// preview_sound uses.
void simulate_event(AppState& state, shell::Shell& shell, const std::optional<std::string>& agent) {
  const detection::AgentEvent event{
      .kind = detection::AgentEventKind::Finished,
      .agent = agent.value_or("Antigravity"),
      .session_id = "sim",
  };
  {
    const auto config = state.config->lock();
    if (config->enabled) {
      state.player->lock()->play(sound::SoundCategory::Finished, config->global_volume * config->finished_volume);
    }
  }
  // Emitted with no lock held: the shell is outside code.
  shell.emit("agent-event", detection::write_agent_event_json(event));
}

}  // namespace quorvel::commands
