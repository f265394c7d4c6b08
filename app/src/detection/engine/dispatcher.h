#pragma once

#include <memory>

#include "detection/engine/agent_event.h"
#include "detection/engine/cooldown.h"
#include "detection/engine/event_channel.h"
#include "settings/app_config.h"
#include "shell/shell.h"
#include "sound/player.h"
#include "util/guarded.h"

namespace quorvel::detection {

// The one consumer of a run's channel: each finished event that the master
// switch and the cooldown let through plays a sound, reaches the page as
// "agent-event" and is logged. Returns once every sender is gone.
void run_event_dispatcher(Receiver<AgentEvent> receiver, std::shared_ptr<shell::Shell> shell, CooldownTracker tracker,
                          util::Shared<settings::AppConfig> config, util::Shared<sound::SoundPlayer> player);

}  // namespace quorvel::detection
