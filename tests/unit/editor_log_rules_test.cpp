#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "detection/agents/cursor.h"
#include "detection/agents/windsurf.h"
#include "detection/common/tail_read.h"
#include "support/files.h"
#include "support/finished_event.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using testing::append_file;
using testing::finished;
using testing::write_file;

// Each case says what Cursor and what Windsurf make of it, so the two tables'
// differences stand side by side.
struct EditorCase {
  std::string text;
  bool cursor;
  bool windsurf;
};

TEST(EditorLogLines, KindOfAJsonLineOrAPhraseAnywhere) {
  const EditorCase cases[] = {
      {R"({"type":"STOP"})", true, true},  // the kind is lower-cased
      {R"({"event":"Done","type":"stop"})", true, true},
      {R"({"status":"turn_complete"})", true, true},
      {R"({"Type":"stop"})", false, false},            // keys are case-sensitive
      {R"({"type":5,"event":"stop"})", false, false},  // a present "type" hides "event"
      {R"({"type":"running","status":"done"})", false, false},
      {R"({"type":"stop "})", false, false},
      {R"({"type":"cascade_done"})", false, true},
      {R"(["stop"])", false, false},
      {R"("done")", false, false},
      {R"({"type":"stop"} trailing)", false, false},      // not one JSON value, and no phrase
      {"\u00a0\t{\"type\":\"done\"}\u3000", true, true},  // trimmed of Unicode white space first
      {"Finished Generating Response", true, false},
      {R"({"type":"log","msg":"Agent run completed in 3s"})", false, false},  // inside JSON only the keys speak
      {"[composer] Composer Done", true, false},
      {"STREAM FINISHED", true, false},
      {"task complete", false, true},
      {"composer task complete", true, true},
      {"Cascade finished.", false, true},
      {R"({"type":"step","text":"step completed"})", false, false},
      {"step completed", false, true},
      {"generation complete", true, true},
      {"finished", false, false},
      {"   ", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor_line_matches(kCursorValues, c.text), c.cursor) << "cursor: " << c.text;
    EXPECT_EQ(editor_line_matches(kWindsurfValues, c.text), c.windsurf) << "windsurf: " << c.text;
  }
}

// Hook inputs appended as one line each: the user's prompt and the tools'
// output never ring, whatever words they hold. Cascade's hooks name
// themselves, and only the one at the end of its reply is an event; Cursor's
// stop hook speaks through its status.
TEST(EditorLogLines, OfTheHooksOnlyTheEndOfAReplySpeaks) {
  const EditorCase cases[] = {
      {R"({"agent_action_name":"pre_user_prompt","trajectory_id":"t1","tool_info":{"user_prompt":"task complete, cascade done"}})",
       false, false},
      {R"({"agent_action_name":"post_run_command","tool_info":{"command_line":"echo generation complete","cwd":"/p"}})",
       false, false},
      {R"({"agent_action_name":"post_cascade_response","trajectory_id":"t1","tool_info":{"response":"Done."}})", false,
       true},
      {R"({"agent_action_name":"Post_Cascade_Response"})", false, false},  // compared as Cascade writes it
      // A hook's name decides even where a kind key says otherwise.
      {R"({"agent_action_name":"pre_read_code","status":"completed"})", true, false},
      {R"({"agent_action_name":5,"type":"done"})", true, true},  // no name: the kind decides
      {R"({"conversation_id":"c1","hook_event_name":"beforeSubmitPrompt","prompt":"say generation complete"})", false,
       false},
      {R"({"hook_event_name":"afterFileEdit","file_path":"/p/a.txt","edits":[{"new_string":"composer done"}]})", false,
       false},
      {R"({"conversation_id":"c1","hook_event_name":"stop","status":"completed","loop_count":0})", true, true},
      {R"({"hook_event_name":"stop","status":"aborted","loop_count":0})", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor_line_matches(kCursorValues, c.text), c.cursor) << "cursor: " << c.text;
    EXPECT_EQ(editor_line_matches(kWindsurfValues, c.text), c.windsurf) << "windsurf: " << c.text;
  }
}

TEST(EditorLogFiles, CandidatesByExtensionOrNameWord) {
  const EditorCase cases[] = {
      {"/l/renderer.log", true, true},
      {"/l/exthost.log.jsonl", true, true},
      {"/l/main.LOG", true, true},  // compared after lower-casing
      {"/l/state.json", true, true},
      {"/l/notes.TXT", true, true},
      {"/l/composer-state.dat", true, false},
      {"/l/Cascade-run.bin", false, true},
      {"/l/AgentTrace", true, true},
      {"/l/session.md", true, true},
      {"/l/README.md", false, false},
      {"/l/state.vscdb", false, false},
      {"/l/.log", false, false},            // no extension, and no word in the name
      {"/l/agent-\xff.dat", false, false},  // a name that is not UTF-8 counts as empty
      {"/l/x\xff.log", true, true},         // while its extension is still "log"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_editor_candidate(kCursorValues, c.text), c.cursor) << "cursor: " << c.text;
    EXPECT_EQ(is_editor_candidate(kWindsurfValues, c.text), c.windsurf) << "windsurf: " << c.text;
  }
}

TEST(EditorLogRoots, RoamingFolderWithItsSubFoldersAndTheFoldersThatExist) {
  const testing::TempHome home;
  const auto& h = home.path();
  fs::create_directories(h / ".config/Cursor");  // none of its sub-folders exists yet
  fs::create_directories(h / ".cursor-tutor");
  fs::create_directories(h / ".local/share/Programs/cursor");
  fs::create_directories(h / "elsewhere/windsurf");
  fs::create_directory_symlink(h / "elsewhere/windsurf", h / ".config/Windsurf");  // a link to a folder counts
  write_file(h / ".windsurf", "");                                                 // not a folder

  std::vector<fs::path> cursor = {h / ".config/Cursor",
                                  h / ".config/Cursor/logs",
                                  h / ".config/Cursor/User/workspaceStorage",
                                  h / ".config/Cursor/User/globalStorage",
                                  h / ".cursor-tutor",
                                  h / ".local/share/Programs/cursor"};
  std::ranges::sort(cursor);
  EXPECT_EQ(editor_roots(kCursorValues), cursor);
  std::vector<fs::path> windsurf = {h / ".config/Windsurf", h / ".config/Windsurf/logs",
                                    h / ".config/Windsurf/User/workspaceStorage"};
  std::ranges::sort(windsurf);
  EXPECT_EQ(editor_roots(kWindsurfValues), windsurf);
}

TEST(EditorLogRoots, NoneWithoutTheEditorFolders) {
  const testing::TempHome home;
  write_file(home.path() / ".config/Cursor", "");  // a file where the folder belongs
  fs::create_directories(home.path() / ".config/Windsurf-Next");
  EXPECT_TRUE(editor_roots(kCursorValues).empty());
  EXPECT_TRUE(editor_roots(kWindsurfValues).empty());
  unsetenv("HOME");
  EXPECT_TRUE(editor_roots(kCursorValues).empty());
}

TEST(EditorLogRoots, RenderedAsAListOfQuotedPaths) {
  EXPECT_EQ(render_roots({}), "[]");
  EXPECT_EQ(render_roots({"/h/.config/Cursor", "/h/.cursor"}), R"(["/h/.config/Cursor", "/h/.cursor"])");
  EXPECT_EQ(render_roots({R"(/h/say "hi"\x)"}), R"(["/h/say \"hi\"\\x"])");
}

class EditorLogFile : public ::testing::Test {
 protected:
  void parse(const fs::path& path) { parse_editor_file(kCursorValues, path, sink_, offsets_); }

  const testing::TempDir dir_;
  const FileOffsets offsets_;
  std::vector<AgentEvent> events_;
  const EventSink sink_{[this](AgentEvent event) { events_.push_back(std::move(event)); }};
};

TEST_F(EditorLogFile, OneEventPerLookWithTheStemAsSession) {
  const auto path = dir_.path() / "exthost.log.jsonl";
  write_file(path, "finished generating response\n");
  offsets_.prime(path);
  parse(path);
  EXPECT_TRUE(events_.empty());  // there before priming

  std::string burst;
  for (int i = 0; i < 10; ++i) {
    burst += "{\"type\":\"done\"}\r\nnoise\n";
  }
  append_file(path, burst);
  parse(path);
  parse(path);
  EXPECT_EQ(events_, std::vector{finished("cursor", "exthost.log")});

  const auto odd = dir_.path() / "agent-\xff.txt";
  write_file(odd, "stream finished\n");
  parse(odd);  // not in the map: read from its first byte
  EXPECT_EQ(events_.back(), finished("cursor", std::nullopt));
}

TEST_F(EditorLogFile, AShorterFileIsReadAgainFromItsStartInTheSameLook) {
  const auto path = dir_.path() / "renderer.log";
  write_file(path, std::string(200, 'x') + "\n");
  offsets_.prime(path);
  write_file(path, "generation complete\n");
  parse(path);
  EXPECT_EQ(events_, std::vector{finished("cursor", "renderer")});
  EXPECT_EQ(offsets_.offset(path), 20U);
}

TEST_F(EditorLogFile, ALineLongerThanTheWindowIsJudgedInPieces) {
  const auto path = dir_.path() / "renderer.log";
  write_file(path, "");
  offsets_.prime(path);
  // The phrase straddles the end of the first window: neither piece holds it whole.
  const std::string phrase = "agent loop finished";
  append_file(path, std::string(kTailReadWindow - 5, 'x') + phrase + " and more\n");
  parse(path);
  parse(path);
  EXPECT_TRUE(events_.empty());
  // A phrase beyond the window is found at the next look.
  append_file(path, std::string(kTailReadWindow, 'y') + phrase + "\n");
  parse(path);
  EXPECT_TRUE(events_.empty());
  parse(path);
  EXPECT_EQ(events_, std::vector{finished("cursor", "renderer")});
}

TEST(EditorLogPriming, EntersCandidatesAtTheirSizeAndRescansOnlyNewOnes) {
  const testing::TempDir dir;
  const auto root = dir.path() / "logs";
  write_file(root / "a/renderer.log", "12345");
  write_file(root / "a/composer.dat", "123");
  write_file(root / "a/notes.md", "1");
  const FileOffsets offsets;
  prime_editor_root(kCursorValues, root, offsets);
  prime_editor_root(kCursorValues, dir.path() / "missing", offsets);
  EXPECT_EQ(offsets.offset(root / "a/renderer.log"), 5U);
  EXPECT_EQ(offsets.offset(root / "a/composer.dat"), 3U);
  EXPECT_EQ(offsets.offset(root / "a/notes.md"), std::nullopt);
  EXPECT_EQ(offsets.paths().size(), 2U);

  append_file(root / "a/renderer.log", "678");
  write_file(root / "b/main.log", "1234567");
  rescan_editor_root(kCursorValues, root, offsets);
  EXPECT_EQ(offsets.offset(root / "a/renderer.log"), 5U);  // known: left alone
  EXPECT_EQ(offsets.offset(root / "b/main.log"), 7U);      // new: from its size now
  prime_editor_root(kCursorValues, root, offsets);
  EXPECT_EQ(offsets.offset(root / "a/renderer.log"), 8U);  // priming overwrites
}

}  // namespace
}  // namespace quorvel::detection
