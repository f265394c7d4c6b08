#include "detection/engine/agent_event.h"

#include <nlohmann/json.hpp>

namespace quorvel::detection {

std::string_view json_word(AgentEventKind kind) {
  switch (kind) {
    case AgentEventKind::Finished:
      return "finished";
    case AgentEventKind::NeedsPermission:
      return "needs_permission";
  }
  return "finished";
}

std::string write_agent_event_json(const AgentEvent& event) {
  // ordered_json keeps the keys in the order written; dump escapes as RFC 8259
  // asks and leaves other characters as UTF-8. An agent text that is not UTF-8
  // (only a caller's own text can be) is written with U+FFFD instead of failing.
  nlohmann::ordered_json object;
  object["type"] = json_word(event.kind);
  object["agent"] = event.agent;
  if (event.session_id) {
    object["session_id"] = *event.session_id;
  }
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quorvel::detection
