// A line starting with a byte-order mark is not JSON in any detector, although
// the JSON library would skip the mark: a line is one value apart from JSON
// white space, and the mark is none.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "detection/agents/antigravity.h"
#include "detection/agents/claude.h"
#include "detection/agents/codex.h"
#include "detection/agents/cursor.h"
#include "detection/agents/grok.h"
#include "detection/agents/windsurf.h"
#include "support/files.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

constexpr std::string_view kMark = "\xEF\xBB\xBF";

TEST(ByteOrderMark, MakesNoLineJsonInAnyDetector) {
  struct Case {
    std::string_view detector;
    std::function<bool(std::string_view)> matches;
    std::string_view line;  // matches by its JSON keys alone
  };
  const Case cases[] = {
      {"claude", [](std::string_view line) { return claude_line_event(line, "stem", ClaudeLines::Log).has_value(); },
       R"({"status":"Idle","sessionId":"s-1"})"},
      {"codex", codex_text_says_finished, R"({"type":"event_msg","payload":{"type":"task_complete"}})"},
      {"codex", codex_text_says_finished, R"({"status":"success"})"},
      {"grok", is_grok_turn_end, R"({"type":"turn_ended"})"},
      {"cursor", [](std::string_view line) { return editor_line_matches(kCursorValues, line); }, R"({"type":"done"})"},
      {"windsurf", [](std::string_view line) { return editor_line_matches(kWindsurfValues, line); },
       R"({"event":"cascade_done"})"},
      {"antigravity", is_antigravity_finding, R"({"type":"TASK_COMPLETED"})"},
      {"antigravity metadata", is_antigravity_metadata_finding, R"({"artifactType":"ARTIFACT_TYPE_WALKTHROUGH"})"},
  };
  for (const auto& [detector, matches, line] : cases) {
    EXPECT_TRUE(matches(line)) << detector << ": " << line;
    EXPECT_FALSE(matches(std::string(kMark) + std::string(line))) << detector << ": marked " << line;
    EXPECT_FALSE(matches(" " + std::string(kMark) + std::string(line))) << detector << ": marked " << line;
  }
}

TEST(ByteOrderMark, AMarkedClaudeLineIsJudgedByItsPhrasesAloneInALog) {
  const std::string line = std::string(kMark) + R"({"hook_event_name":"Stop","session_id":"abc"})";
  // Not JSON, so the session key inside is not used; the quoted word "stop" still counts in a log.
  EXPECT_EQ(claude_line_event(line, "stem", ClaudeLines::Log),
            (AgentEvent{AgentEventKind::Finished, "claude", "stem"}));
  EXPECT_FALSE(claude_line_event(line, "stem", ClaudeLines::Records));
}

TEST(ByteOrderMark, AMarkedMetadataFileIsNoFinding) {
  const testing::TempDir dir;
  const auto path = dir.path() / "brain" / "c1" / "walkthrough.metadata.json";
  std::vector<AgentEvent> events;
  const EventSink sink([&](AgentEvent event) { events.push_back(std::move(event)); });
  ModifiedTimes times;
  const std::string walkthrough = R"({"artifactType":"ARTIFACT_TYPE_WALKTHROUGH"})";
  testing::write_file(path, std::string(kMark) + walkthrough);
  testing::set_modified_time(path, 1000);
  check_antigravity_metadata(path, sink, times);
  EXPECT_TRUE(events.empty());
  testing::write_file(path, walkthrough);
  testing::set_modified_time(path, 1001);
  check_antigravity_metadata(path, sink, times);
  EXPECT_EQ(events.size(), 1U);
}

}  // namespace
}  // namespace quorvel::detection
