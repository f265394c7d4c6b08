#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "detection/engine/agent_event.h"

namespace quorvel::testing {

// The event a detector reports when `agent` has finished a task.
inline detection::AgentEvent finished(std::string agent, std::optional<std::string> session = std::nullopt) {
  return {detection::AgentEventKind::Finished, std::move(agent), std::move(session)};
}

// The sessions that the events name, each as often as named; "" for none.
inline std::multiset<std::string> sessions_of(const std::vector<detection::AgentEvent>& events) {
  std::multiset<std::string> sessions;
  for (const auto& event : events) {
    sessions.insert(event.session_id.value_or(""));
  }
  return sessions;
}

}  // namespace quorvel::testing
