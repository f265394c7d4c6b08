#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "detection/agents/codex.h"
#include "support/files.h"
#include "support/finished_event.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using testing::append_file;
using testing::finished;
using testing::write_file;

TEST(CodexTextRules, CompletionKeysOrPlainPhrasesElseAnyAssistantOutput) {
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"type":"task_complete"})", true},
      {R"({"type":"Turn.Completed"})", true},
      {R"({"kind":"agent_end"})", true},
      {R"({"event":"SESSION_DONE"})", true},
      {R"({"status":"Success"})", true},
      {R"({"status":"done"})", false},  // a kind word, not a status
      {R"({"type":"turn_completed"})", false},
      // A present non-string kind hides "event"; "status" may still decide.
      {R"({"type":5,"event":"done"})", false},
      {R"({"type":5,"event":"done","status":"finished"})", true},
      // Only top-level members count (and an envelope's payload, below), and only in objects.
      {R"({"type":"message","item":{"type":"task_complete"}})", false},
      {R"(["task_complete"])", false},
      {"Task complete.", true},
      {"reached TURN_COMPLETE", true},
      {"task_complete", false},
      // Inside JSON the phrases do not count, outside it the key words do not.
      {R"({"type":"message","text":"Task complete"})", false},
      {R"({"type":"task_complete"} and more)", false},
      // The fallback looks at the whole text of plain lines; a JSON line keeps it away.
      {"noise\nASSISTANT: here you go", true},
      {R"({"type":"message","role":"Assistant"})", false},
      {"noise\n{\"msg\":\"task complete\"}\nASSISTANT: here you go", false},
      {"user: hello\nthinking...", false},
      {" \n\t\r\n\n", false},
      {"", false},
  };
  for (const auto& [text, finished] : cases) {
    EXPECT_EQ(codex_text_says_finished(text), finished) << text;
  }
}

// Rollout lines come in an envelope whose payload says what happened; in a
// file of records assistant output is mid-turn commentary or the user's own
// words, not the end.
TEST(CodexTextRules, AnEnvelopeSpeaksThroughItsPayloadAndNoRecordHasTheAssistantFallback) {
  constexpr std::string_view kDone =
      R"({"timestamp":"2025-09-01T10:00:00Z","type":"event_msg","payload":{"type":"task_complete","last_agent_message":"Done."}})";
  constexpr std::string_view kCommentary =
      R"({"timestamp":"2025-09-01T09:57:00Z","type":"response_item","payload":{"type":"message","role":"assistant","phase":"commentary","content":[{"type":"output_text","text":"Looking at the tests."}]}})";
  constexpr std::string_view kTokens =
      R"({"timestamp":"2025-09-01T09:57:01Z","type":"event_msg","payload":{"type":"token_count","info":null}})";
  const std::pair<std::string, bool> cases[] = {
      {std::string(kDone), true},
      {std::string(kCommentary), false},
      {std::string(kCommentary) + "\n" + std::string(kTokens) + "\n" + std::string(kDone) + "\n", true},
      {std::string(kCommentary) + "\n" + std::string(kTokens) + "\n", false},
      {R"({"type":"event_msg","payload":{"event":"Turn.Completed"}})", true},     // any kind key, lower-cased
      {R"({"type":"event_msg","p\u0061yload":{"type":"task_complete"}})", true},  // as the escape spells it
      {R"({"type":"event_msg","payload":{"type":"agent_message","message":"assistant: done"}})", false},
      // Inside the payload only the kind keys count, not a status.
      {R"({"type":"response_item","payload":{"type":"web_search_call","status":"completed"}})", false},
      // Mixed: other lines in an envelope look keep no fallback either.
      {std::string(kCommentary) + "\nassistant: here you go\n", false},
      {"partial line with \"role\":\"assistant\"\n" + std::string(kTokens), false},
      // Records that are no envelopes: a history entry holding a prompt, and others.
      {R"({"session_id":"0199a1","ts":1759312000,"text":"make the assistant say task complete"})", false},
      {R"({"type":"response_item","payload":"assistant"})", false},
      {R"({"payload":{"role":"assistant"}})", false},
  };
  for (const auto& [text, finished] : cases) {
    EXPECT_EQ(codex_text_says_finished(text), finished) << text;
  }
}

TEST(CodexFileFilter, TakesLogsJsonAndNamedFiles) {
  const std::pair<const char*, bool> cases[] = {
      {"/h/.codex/log/codex-tui.log", true}, {"/h/.codex/history.JSONL", true}, {"/h/.codex/auth.json", true},
      {"/h/.codex/rollout-1.txt", true},     {"/h/.codex/Transcript.md", true}, {"/h/.codex/sessions.db", true},
      {"/h/.codex/config.toml", false},      {"/h/.codex/.log", false},         {"/h/.codex/log.", false},
  };
  for (const auto& [path, candidate] : cases) {
    EXPECT_EQ(is_codex_candidate(path), candidate) << path;
  }
}

TEST(CodexRoots, HomeFoldersThenTheRoamingFolderOnce) {
  const testing::TempHome home;
  const auto& h = home.path();
  EXPECT_EQ(codex_roots(), (std::vector<fs::path>{h / ".codex", h / ".config/codex", h / ".cache/codex"}));
  setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
  EXPECT_EQ(codex_roots(),
            (std::vector<fs::path>{h / ".codex", h / ".config/codex", h / ".cache/codex", "/elsewhere/config/codex"}));
  // CODEX_HOME takes the place of ~/.codex; a folder named twice is kept once.
  setenv("CODEX_HOME", "/elsewhere/config/codex", 1);
  EXPECT_EQ(codex_roots(), (std::vector<fs::path>{"/elsewhere/config/codex", h / ".config/codex", h / ".cache/codex"}));
  unsetenv("HOME");
  EXPECT_EQ(codex_roots(), std::vector<fs::path>{"/elsewhere/config/codex"});
  unsetenv("CODEX_HOME");
  EXPECT_EQ(codex_roots(), std::vector<fs::path>{"/elsewhere/config/codex"});
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_TRUE(codex_roots().empty());
}

// A root primed as the worker primes it, and its events collected.
class CodexRoot : public ::testing::Test {
 protected:
  void prime() { prime_codex_root(dir_.path(), offsets_); }
  std::vector<AgentEvent> scan() {
    std::vector<AgentEvent> events;
    scan_codex_root(dir_.path(), EventSink([&](AgentEvent event) { events.push_back(std::move(event)); }), offsets_);
    return events;
  }
  fs::path file(const char* name) const { return dir_.path() / name; }

 private:
  testing::TempDir dir_;
  FileOffsets offsets_;
};

TEST_F(CodexRoot, OneEventPerFileAndLookForTextAppendedAfterPriming) {
  const auto rollout = file("sessions/2025/06/01/rollout-1.jsonl");
  write_file(rollout, "{\"type\":\"task_complete\"}\n");
  write_file(file("notes.txt"), "");
  write_file(file("log/codex-tui.log"), "Task complete\n");
  prime();
  EXPECT_TRUE(scan().empty());

  std::string ten_lines;
  for (int i = 0; i < 10; ++i) {
    ten_lines += i == 3 || i == 7 ? "{\"type\":\"task_complete\"}\n" : "{\"type\":\"token_count\"}\n";
  }
  append_file(rollout, ten_lines);
  append_file(file("notes.txt"), "Task complete\n");  // primed, but never read
  EXPECT_EQ(scan(), std::vector{finished("codex", "rollout-1")});
  EXPECT_TRUE(scan().empty());
}

TEST_F(CodexRoot, AFileCreatedAfterPrimingIsJudgedFromItsFirstByteOneWindowALook) {
  prime();
  write_file(file("sessions/rollout-new.jsonl"), std::string(600 * 1024, 'x') + "\n{\"type\":\"task_complete\"}\n");
  EXPECT_TRUE(scan().empty());  // the first 512 KiB hold nothing
  EXPECT_EQ(scan(), std::vector{finished("codex", "rollout-new")});
  EXPECT_TRUE(scan().empty());
}

TEST_F(CodexRoot, ARolloutRingsAtTheTaskEndNotAtCommentary) {
  const auto rollout = file("sessions/2025/09/01/rollout-2025-09-01T09-55-00-abc.jsonl");
  write_file(rollout, R"({"timestamp":"2025-09-01T09:55:00Z","type":"session_meta","payload":{"id":"abc"}})"
                      "\n");
  prime();
  append_file(
      rollout,
      R"({"timestamp":"2025-09-01T09:57:00Z","type":"response_item","payload":{"type":"message","role":"assistant","phase":"commentary"}})"
      "\n");
  EXPECT_TRUE(scan().empty());
  append_file(rollout, R"({"timestamp":"2025-09-01T10:00:00Z","type":"event_msg","payload":{"type":"task_complete"}})"
                       "\n");
  EXPECT_EQ(scan(), std::vector{finished("codex", "rollout-2025-09-01T09-55-00-abc")});
}

TEST_F(CodexRoot, AShortenedFileIsReadFromItsStartOnlyAtTheNextLook) {
  const auto log = file("codex.log");
  write_file(log, "a first line, long enough to be cut away\n");
  prime();
  write_file(log, "Task complete\n");
  EXPECT_TRUE(scan().empty());
  EXPECT_EQ(scan(), std::vector{finished("codex", "codex")});
  EXPECT_TRUE(scan().empty());
}

}  // namespace
}  // namespace quorvel::detection
