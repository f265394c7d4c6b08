/*
 * Drains the run's channel on the dispatcher thread until every sender is gone. Each Finished
 * event must pass the master switch and then the cooldown before it plays the finished sound, is
 * emitted to the page and is logged. Events of any other kind are dropped without a word.
 */
#include "detection/engine/dispatcher.h"

#include "logging/log.h"
#include "logging/targets.h"
#include "util/quoted.h"

namespace quorvel::detection {

void run_event_dispatcher(Receiver<AgentEvent> receiver, std::shared_ptr<shell::Shell> shell, CooldownTracker tracker,
                          util::Shared<settings::AppConfig> config, util::Shared<sound::SoundPlayer> player) {
  while (std::optional<AgentEvent> event = receiver.receive()) {
    if (event->kind != AgentEventKind::Finished) {
      continue;
    }
    {
      const auto settings = config->lock();
      if (!settings->enabled) {
        logging::debug(logging::targets::kDetection, "Event from {} refused: detection is switched off",
                       util::quoted(event->agent));
        continue;
      }
      // The cooldown is read again for each event, so a settings change applies to the next event;
      // the settings lock is released before check runs.
      tracker.set_cooldown_secs(settings->cooldown_secs);
    }
    if (!tracker.check(*event)) {
      logging::debug(logging::targets::kDetection, "Event from {} refused: within the cooldown",
                     util::quoted(event->agent));
      continue;
    }
    {
      // Lock order: settings, then player.
      const auto settings = config->lock();
      const auto playing = player->lock();
      // The volume is the global volume times the finished volume.
      playing->play(sound::SoundCategory::Finished, settings->global_volume * settings->finished_volume);
    }
    // The emit and the log line happen after both locks have been released.
    shell->emit("agent-event", write_agent_event_json(*event));
    logging::info(logging::targets::kDetection, "Agent finished task: {}", event->agent);
  }
}

}  // namespace quorvel::detection
