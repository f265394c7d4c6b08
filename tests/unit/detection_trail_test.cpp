#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "detection/agents/antigravity.h"
#include "detection/agents/claude.h"
#include "detection/agents/codex.h"
#include "detection/agents/cursor.h"
#include "detection/agents/grok.h"
#include "detection/common/file_offsets.h"
#include "detection/common/tail_read.h"
#include "detection/common/walk.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using testing::append_file;
using testing::kForgingName;
using testing::kForgingNameShown;
using testing::write_file;

struct TrailCase {
  const char* name;
  std::function<void(const fs::path& file)> act;  // on a file whose name tries to forge a line
  std::string said;                               // what the DEBUG line says after the quoted name
};

// Each per-file decision of the shared file machinery leaves one DEBUG line
// that names the file between quotes, so a hostile name cannot forge a line.
TEST(DetectionTrail, EachDecisionOnAFileLeavesAQuotedDebugLine) {
  const TrailCase cases[] = {
      {"truncated",
       [](const fs::path& file) {
         const FileOffsets offsets;
         write_file(file, "a long first line\n");
         (void)read_new_text(file, offsets, TailReadRules{});
         write_file(file, "short\n");
         EXPECT_EQ(read_new_text(file, offsets, TailReadRules{}), "short\n");
       },
       " is shorter than what was read: reset to its start"},
      {"not UTF-8",
       [](const fs::path& file) {
         write_file(file, "\xff\xfe\n");
         EXPECT_EQ(read_new_text(file, FileOffsets(), TailReadRules{.decoding = Decoding::Strict}), "");
       },
       ": its new text is not UTF-8"},
      {"not a regular file",
       [](const fs::path& file) {
         fs::create_symlink("elsewhere", file);
         walk_root_files(file.parent_path(), 1, std::nullopt, [](const fs::path&) { ADD_FAILURE(); });
       },
       ": not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    const fs::path file = dir.path() / std::string(kForgingName);
    const testing::LogCapture log;
    c.act(file);
    EXPECT_TRUE(log.contains("DEBUG belvik_lib::detection: "));
    EXPECT_TRUE(log.contains("\"" + (dir.path() / std::string(kForgingNameShown)).string() + "\"" + c.said));
    for (const auto& line : log.lines()) {
      EXPECT_FALSE(testing::holds_control_byte(line)) << line;
    }
  }
}

struct LookCase {
  const char* target;
  const char* file;    // a name the detector reads, below the temporary folder
  const char* finish;  // a line it hears as a finish
  std::function<void(const fs::path& file, const EventSink& sink, const FileOffsets& offsets)> look;
};

// "Why no sound?": a look that read new lines and heard no finish says so in
// one DEBUG line, with the quoted file and the lines it judged (blank ones are
// not); a look that read nothing, or heard a finish, does not.
TEST(DetectionTrail, ALookThatHearsNoFinishSaysHowManyLinesItJudged) {
  const LookCase cases[] = {
      {"claude", "hooks.log", "{\"type\":\"stop\"}",
       [](const fs::path& file, const EventSink& sink, const FileOffsets& offsets) {
         parse_claude_file(file, sink, offsets);
       }},
      {"codex", "rollout-1.jsonl", "{\"type\":\"task_complete\"}",
       [](const fs::path& file, const EventSink& sink, const FileOffsets& offsets) {
         scan_codex_root(file, sink, offsets);
       }},
      {"cursor", "cursor-agent.log", "{\"type\":\"done\"}",
       [](const fs::path& file, const EventSink& sink, const FileOffsets& offsets) {
         parse_editor_file(kCursorValues, file, sink, offsets);
       }},
      {"grok", "abc/events.jsonl", "{\"type\":\"turn_ended\"}",
       [](const fs::path& file, const EventSink& sink, const FileOffsets& offsets) {
         parse_grok_file(file, sink, offsets);
       }},
      {"antigravity", "brain/abc/logs/transcript.jsonl", "{\"type\":\"TASK_COMPLETED\"}",
       [](const fs::path& file, const EventSink& sink, const FileOffsets& offsets) {
         parse_antigravity_log(file, sink, offsets);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const testing::TempDir dir;
    const fs::path file = dir.path() / std::string(kForgingName) / c.file;
    write_file(file, "");
    const FileOffsets offsets;
    offsets.prime(file);
    std::size_t events = 0;
    const EventSink sink([&events](AgentEvent) { ++events; });
    const testing::LogCapture log;
    const std::string said = "DEBUG belvik_lib::detection::" + std::string(c.target) + ": \"" +
                             (dir.path() / std::string(kForgingNameShown) / c.file).string() +
                             "\": 2 new line(s) judged, none said finished";
    append_file(file, "{\"type\":\"progress\"}\n \t\nstill working\n");
    c.look(file, sink, offsets);
    c.look(file, sink, offsets);
    EXPECT_EQ(log.count(said), 1U);
    append_file(file, std::string(c.finish) + "\n");
    c.look(file, sink, offsets);
    EXPECT_EQ(events, 1U);
    EXPECT_EQ(log.count("none said finished"), 1U);
    for (const auto& line : log.lines()) {
      EXPECT_FALSE(testing::holds_control_byte(line)) << line;
    }
  }
}

}  // namespace
}  // namespace quorvel::detection
