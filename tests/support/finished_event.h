#pragma once

#include <optional>
#include <string>
#include <utility>

#include "detection/engine/agent_event.h"

namespace quorvel::testing {

// The event a detector reports when `agent` has finished a task.
inline detection::AgentEvent finished(std::string agent, std::optional<std::string> session = std::nullopt) {
  return {detection::AgentEventKind::Finished, std::move(agent), std::move(session)};
}

}  // namespace quorvel::testing
