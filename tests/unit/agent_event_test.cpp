#include "detection/engine/agent_event.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel::detection {
namespace {

struct JsonCase {
  AgentEvent event;
  std::string_view json;
};

TEST(AgentEventJson, IsCompactOrderedAndEscaped) {
  const JsonCase cases[] = {
      {{AgentEventKind::Finished, "claude", std::nullopt}, R"({"type":"finished","agent":"claude"})"},
      {{AgentEventKind::Finished, "codex", ""}, R"({"type":"finished","agent":"codex","session_id":""})"},
      {{AgentEventKind::NeedsPermission, "grok", "s-1"},
       R"({"type":"needs_permission","agent":"grok","session_id":"s-1"})"},
      {{AgentEventKind::Finished, "a\"b\\c\nd\x01", "\xc3\xa9t\xc3\xa9"},
       R"({"type":"finished","agent":"a\"b\\c\nd\u0001","session_id":"été"})"},
  };
  for (const auto& c : cases) {
    const auto written = write_agent_event_json(c.event);
    EXPECT_EQ(written, c.json);
    const auto parsed = nlohmann::json::parse(written);
    EXPECT_EQ(parsed["agent"], c.event.agent);
    EXPECT_EQ(parsed.contains("session_id"), c.event.session_id.has_value());
  }
}

TEST(AgentEventJson, InvalidUtf8FromACallerStillGivesJson) {
  const auto written = write_agent_event_json({AgentEventKind::Finished, "bad\xff", std::nullopt});
  EXPECT_EQ(written, "{\"type\":\"finished\",\"agent\":\"bad\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace quorvel::detection
