/*
 * Tests how claude_line_event turns one line into a Finished event, reading the line either as a
 * record of JSON keys or as free log text. It also covers which files claude_lines_of and
 * is_claude_candidate accept, and how parse_claude_file reports appended lines through FileOffsets
 * and a manual clock. The last tests cover which folders claude_roots lists from the home folder,
 * the environment and project subfolders. When a line yields an event, its session comes from a
 * string session key and otherwise from the stem passed in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "detection/agents/claude.h"
#include "detection/common/tail_read.h"
#include "support/files.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;

// session is only compared when event is true; it defaults to empty for the silent cases.
struct LineCase {
  std::string_view line;
  bool event;
  std::optional<std::string> session{};
};

TEST(ClaudeLineRules, DecideByKindNotificationStatusThenPhrase) {
  const std::optional<std::string> stem = "run";
  // In JSON, a string kind key decides first, then a notification counts unless it asks for
  // permission or input, then status. Outside JSON only phrases count, compared without regard to
  // case but by exact wording. So "Agent finished" speaks while "the agent has finished" and a
  // bare stop do not, though a quoted "stop" does.
  const LineCase cases[] = {
      {R"({"hook_event_name":"Stop","session_id":"abc"})", true, "abc"},
      {R"({"type":"SESSION_END","sessionId":"s-2"})", true, "s-2"},
      {R"({"event":"result"})", true, "run"},
      {R"({"type":"result","session_id":5})", true, "run"},  // a non-string session falls back to the stem
      // A notification is the end of a task unless it asks for something.
      {R"({"type":"notification","message":"Claude needs your permission to use Bash"})", false},
      {R"({"type":"notification","title":"Waiting for input"})", false},
      {R"({"type":"notification","message":"Done"})", true, "run"},
      {R"({"type":"notification"})", true, "run"},
      {R"({"type":"notification","message":"Please approve","status":"done"})", true, "run"},
      {R"({"status":"Idle","sessionId":"s-1"})", true, "s-1"},
      {R"({"status":"running"})", false},
      // A present non-string kind hides "event"; inside JSON only the keys speak, not the words.
      {R"({"type":1,"event":"stop","session_id":"ignored"})", false},
      {R"({"type":"tool_use","text":"Task complete","session_id":"ignored"})", false},
      {R"({"type":"assistant","message":"working"})", false},
      {"Task complete.", true, "run"},
      {"SESSION STOPPED by user", true, "run"},
      {"the agent has finished", false},
      {"Agent finished", true, "run"},
      {"stop", false},
      {"{\"type\": \"stop\"} trailing", true, "run"},  // not JSON, but the quoted word
  };
  for (const auto& c : cases) {
    const auto event = claude_line_event(c.line, stem, ClaudeLines::Log);
    ASSERT_EQ(event.has_value(), c.event) << c.line;
    if (event) {
      EXPECT_EQ(event->kind, AgentEventKind::Finished);
      EXPECT_EQ(event->agent, "claude");
      EXPECT_EQ(event->session_id, c.session) << c.line;
    }
  }
  // With no stem, a phrase match carries no session at all.
  EXPECT_EQ(claude_line_event("task complete", std::nullopt, ClaudeLines::Log)->session_id, std::nullopt);
}

// Transcripts and settings: the user's prompt, a tool's output, the agent's
// mid-turn text and the pieces of a pretty-printed settings file say nothing,
// whatever words they hold; a finished record still speaks.
TEST(ClaudeLineRules, InJsonFilesOnlyTheKeysOfAWholeRecordSpeak) {
  // In Records mode all six are silent. In Log mode the one starting with "{" still says nothing,
  // while the others speak through their phrases or a quoted Stop.
  const std::string_view quiet[] = {
      R"({"type":"user","message":{"role":"user","content":"make the toast say Task complete"},"sessionId":"s"})",
      R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","content":"agent finished"}]}})",
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"I'll mark the task complete once..."}]}})",
      R"(    "Stop": [)",
      R"(            "command": "echo session stopped")",
      R"(task complete"}]},"sessionId":"s"})",  // a record cut by the read window
  };
  for (const auto line : quiet) {
    EXPECT_FALSE(claude_line_event(line, "t", ClaudeLines::Records)) << line;
    EXPECT_TRUE(claude_line_event(line, "t", ClaudeLines::Log).has_value() == !line.starts_with('{')) << line;
  }
  EXPECT_EQ(claude_line_event(R"({"hook_event_name":"Stop","session_id":"abc"})", "t", ClaudeLines::Records),
            (AgentEvent{AgentEventKind::Finished, "claude", "abc"}));
  // JSON and JSONL files, in any letter case, are read as Records; every other file is read as a
  // Log.
  const std::pair<const char*, ClaudeLines> files[] = {
      {"/h/.claude/projects/p/s.jsonl", ClaudeLines::Records},
      {"/h/.claude/settings.local.JSON", ClaudeLines::Records},
      {"/h/.claude/hooks.log", ClaudeLines::Log},
      {"/h/.claude/session-notes", ClaudeLines::Log},
  };
  for (const auto& [path, lines] : files) {
    EXPECT_EQ(claude_lines_of(path), lines) << path;
  }
}

TEST(ClaudeFileFilter, TakesLogsJsonAndNamedFiles) {
  // Log, JSON and JSONL extensions count in any case, as do names holding words such as
  // permission, transcript or session. A file named only ".log" has no extension by
  // std::filesystem rules, so it is refused.
  const std::pair<const char*, bool> cases[] = {
      {"/h/.claude/hooks.log", true},          {"/h/.claude/x/abc.JSONL", true},   {"/h/.claude/settings.json", true},
      {"/h/.claude/permission-ask.txt", true}, {"/h/.claude/Transcript.md", true}, {"/h/.claude/sessions.db", true},
      {"/h/.claude/notes.txt", false},         {"/h/.claude/.log", false},         {"/h/.claude/CLAUDE.md", false},
  };
  for (const auto& [path, candidate] : cases) {
    EXPECT_EQ(is_claude_candidate(path), candidate) << path;
  }
}

TEST(ClaudeFile, EveryMatchingAppendedLineIsOneEventInOrder) {
  const testing::TempDir dir;
  const auto path = dir.path() / "run.log";
  testing::write_file(path, "Task complete.\n");  // there before the look began
  const testing::ManualClock clock;
  const FileOffsets offsets(clock);
  // Priming records the current end of the file, so the line written before it never becomes an
  // event.
  offsets.prime(path);
  std::vector<AgentEvent> events;
  const EventSink sink([&](AgentEvent event) { events.push_back(std::move(event)); });
  // The CRLF ending is accepted, while the blank line and the noise line give nothing; each
  // matching record takes its own session_id.
  testing::append_file(path,
                       "{\"type\":\"stop\",\"session_id\":\"one\"}\r\n"
                       "   \n"
                       "noise\n"
                       "{\"status\":\"done\",\"session_id\":\"two\"}\n"
                       "task complete");
  parse_claude_file(path, sink, offsets);
  EXPECT_EQ(events.size(), 2U);  // the last line waits for its line break
  // After the unfinished-line wait has passed, the unterminated last line is judged as it stands;
  // its phrase gives the file stem "run" as session.
  clock.advance(kUnfinishedLineWait);
  parse_claude_file(path, sink, offsets);
  const std::vector<AgentEvent> expected = {{AgentEventKind::Finished, "claude", "one"},
                                            {AgentEventKind::Finished, "claude", "two"},
                                            {AgentEventKind::Finished, "claude", "run"}};
  EXPECT_EQ(events, expected);
}

TEST(ClaudeRoots, HomeRootsAlwaysProjectFoldersWhenPresent) {
  const testing::TempHome home;
  const auto& h = home.path();
  fs::create_directories(h / "Projects/p1/.claude");
  fs::create_directories(h / "code/p2/.claude");
  fs::create_directories(h / "projects/p3");  // no .claude inside
  testing::write_file(h / "dev", "");         // not a folder
  fs::create_directories(h / "src/p4");
  testing::write_file(h / "src/p4/.claude", "");  // a file, not a folder
  // The four fixed roots are listed even when absent. A project root is added only when one of the
  // scanned home subfolders holds a .claude directory. The result comes out sorted, so the
  // expected list is sorted before comparing.
  std::vector<fs::path> expected = {h / ".claude",      h / ".config/claude",      h / "AppData/Roaming/Claude",
                                    h / ".claude-code", h / "Projects/p1/.claude", h / "code/p2/.claude"};
  std::ranges::sort(expected);
  EXPECT_EQ(claude_roots(), expected);
}

TEST(ClaudeRoots, ClaudeConfigDirTakesThePlaceOfDotClaude) {
  const testing::TempHome home;
  const auto& h = home.path();
  // The variable replaces only the .claude root; the three other fixed roots remain.
  setenv("CLAUDE_CONFIG_DIR", "/elsewhere/claude", 1);
  std::vector<fs::path> expected = {"/elsewhere/claude", h / ".config/claude", h / "AppData/Roaming/Claude",
                                    h / ".claude-code"};
  std::ranges::sort(expected);
  EXPECT_EQ(claude_roots(), expected);
  setenv("CLAUDE_CONFIG_DIR", "", 1);  // set but empty: not set
  EXPECT_EQ(claude_roots().front(), h / ".claude");
  unsetenv("CLAUDE_CONFIG_DIR");
}

TEST(ClaudeRoots, TakeOnlyTheFirstFiftyEntriesOfAProjectFolder) {
  const testing::TempHome home;
  // All sixty folders hold .claude, yet only fifty entries are examined, giving 4 + 50 roots.
  for (int i = 0; i < 60; ++i) {
    fs::create_directories(home.path() / "workspace" / std::to_string(i) / ".claude");
  }
  EXPECT_EQ(claude_roots().size(), 4U + 50U);
}

TEST(ClaudeRoots, WithoutAHomeFolderOnlyWslHomesCount) {
  // Without HOME, not even the fixed home roots are listed.
  unsetenv("HOME");
  EXPECT_TRUE(claude_roots().empty());  // no WSL share exists on this system
}

}  // namespace
}  // namespace quorvel::detection
