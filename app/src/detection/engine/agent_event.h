#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::detection {

enum class AgentEventKind {
  Finished = 0,
  NeedsPermission = 1,
};

// What a detector reports. A plain value, moved from its producer to the dispatcher.
struct AgentEvent {
  AgentEventKind kind = AgentEventKind::Finished;
  std::string agent;
  std::optional<std::string> session_id;

  bool operator==(const AgentEvent&) const = default;
};

// "finished" or "needs_permission": the kind as the page reads it.
std::string_view json_word(AgentEventKind kind);

// The compact object {"type":...,"agent":...,"session_id":...}; "session_id"
// is left out, never null, when the event has none.
std::string write_agent_event_json(const AgentEvent& event);

}  // namespace quorvel::detection
