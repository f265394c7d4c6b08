#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "detection/agents/antigravity.h"
#include "detection/common/tail_read.h"
#include "support/files.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using testing::append_file;
using testing::set_modified_time;
using testing::write_file;

constexpr std::string_view kConversation = "3f2a9c1e-7b4d-4e8f-9a6b-1c2d3e4f5a6b";  // 36 bytes

TEST(AntigravityLineRules, PlannerResponsesWithoutToolsAndFinishingTypes) {
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"type":"PLANNER_RESPONSE","source":"MODEL","tool_calls":[]})", true},
      {R"({"type":"PLANNER_RESPONSE","source":"MODEL","tool_calls":[{"name":"edit"}]})", false},
      {R"({"type":"PLANNER_RESPONSE","source":"MODEL","tool_calls":null})", true},
      {R"({"type":"PLANNER_RESPONSE","source":"MODEL","tool_calls":{"name":"edit"}})", true},  // not an array
      {R"({"source":"MODEL","type":"PLANNER_RESPONSE"})", true},
      {R"({"type":"planner_response","source":"MODEL"})", false},
      {R"({"type":"PLANNER_RESPONSE","source":"USER"})", false},
      {R"({"type":"PLANNER_RESPONSE"})", false},
      {R"({"type":"PLANNER_RESPONSE","source":["MODEL"]})", false},
      {R"({"type":"CORTEX_STEP_TYPE_WALKTHROUGH"})", true},
      {R"({"type":"TASK_COMPLETED"})", true},
      {R"({"type":"TASK_COMPLETED_LATER"})", false},  // equality, not containment
      {R"({"type":"RUN_FINISHED","source":"USER"})", true},
      {R"({"type":"walkthrough"})", false},
      {R"({"type":["TASK_COMPLETED"]})", false},
      {R"({"event":"TASK_COMPLETED"})", false},
      {R"("TASK_COMPLETED")", false},  // JSON, but not an object
      {R"({"type":"TASK_COMPLETED"} trailing)", false},
      {"WALKTHROUGH FINISHED", false},
  };
  for (const auto& [line, finding] : cases) {
    EXPECT_EQ(is_antigravity_finding(line), finding) << line;
  }
}

TEST(AntigravityMetadataRules, WalkthroughArtifactOrSummarySayingDone) {
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"artifactType":"ARTIFACT_TYPE_WALKTHROUGH","summary":"Notes"})", true},
      {R"({"artifactType":"walkthrough","summary":"Notes on the plan"})", false},
      {R"({"artifactType":"ARTIFACT_TYPE_TASK","summary":"Completed the migration"})", true},
      {R"({"summary":"Everything FINISHED"})", true},
      {R"({"summary":"A Walkthrough of the change"})", true},
      {R"({"summary":"Walkthrough"})", false},
      {R"({"artifactType":5,"summary":"completed"})", true},  // each key on its own
      {R"({"summary":["completed"]})", false},
      {R"(["ARTIFACT_TYPE_WALKTHROUGH"])", false},
  };
  for (const auto& [text, finding] : cases) {
    EXPECT_EQ(is_antigravity_metadata_finding(text), finding) << text;
  }
}

TEST(AntigravitySession, FirstLongHyphenatedNameAmongSixElseTheFolder) {
  const std::string id(kConversation);
  const std::string own_name = "implementation-plan-for-migration.metadata.json";  // 47 bytes
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/r/brain/" + id + "/logs/transcript.jsonl", id},
      {"/r/brain/" + id + "/.system_generated/logs/transcript.jsonl", id},
      {"/r/brain/" + id + "/" + own_name, own_name},
      {"/r/logs/main.log", "logs"},
      {"/r/brain/abcdefghijklmnopqrstuvwxyz-abcd/x.log", "abcdefghijklmnopqrstuvwxyz-abcd"},      // 31 bytes: too short
      {"/r/brain/abcdefghijklmnopqrstuvwxyz-abcde/x.log", "abcdefghijklmnopqrstuvwxyz-abcde"},    // 32 bytes
      {"/r/brain/abcdefghijklmnopqrstuvwxyz_abcdef/x.log", "abcdefghijklmnopqrstuvwxyz_abcdef"},  // no hyphen
      {"/" + id + "/b/c/d/e/f.log", id},                                                          // the sixth name
      {"/" + id + "/a/b/c/d/e/f.log", "e"},       // the seventh is not looked at
      {"/r/\xff" + id + "/x.log", std::nullopt},  // not text, nor is the folder's name
      {"/r/" + id + "/\xff/x.log", id},
      {"x.log", std::nullopt},
  };
  for (const auto& [path, session] : cases) {
    EXPECT_EQ(antigravity_session_id(path), session) << path;
  }
}

TEST(AntigravityRoots, ProfileAndRoamingFoldersThatExistSorted) {
  const testing::TempHome home;
  const auto& h = home.path();
  fs::create_directories(h / ".gemini/antigravity");
  fs::create_directories(h / ".antigravity-cli");
  write_file(h / ".antigravity", "");  // a file where a folder belongs
  fs::create_directories(h / "elsewhere");
  fs::create_directory_symlink(h / "elsewhere", h / ".antigravity-ide");  // followed
  fs::create_directories(h / ".config/Antigravity/logs");
  fs::create_directories(h / ".config/Antigravity CLI");
  write_file(h / ".config/Antigravity CLI/logs", "");
  fs::create_directories(h / ".config/Antigravity IDE-old/logs");

  const std::vector<fs::path> expected = {
      h / ".antigravity-cli",         h / ".antigravity-ide",        h / ".config/Antigravity",
      h / ".config/Antigravity/logs", h / ".config/Antigravity CLI", h / ".gemini/antigravity",
  };
  auto sorted = expected;
  std::ranges::sort(sorted);
  EXPECT_EQ(antigravity_roots(), sorted);
}

std::vector<fs::path> sorted(std::vector<fs::path> paths) {
  std::ranges::sort(paths);
  return paths;
}

TEST(AntigravityFiles, OnlyTheFixedPlacesNewestFirst) {
  const testing::TempDir dir;
  const auto root = dir.path() / "root";
  const auto brain = root / "brain";
  const auto deep = brain / "c1/.system_generated/logs/transcript.jsonl";
  const auto plain = brain / "c2/logs/transcript.jsonl";
  const auto main_log = root / "logs/main.log";
  const auto events = root / "logs/events.jsonl";
  const auto linked = root / "logs/linked.log";
  for (const auto& path : {deep, plain, main_log, events, brain / "c3/logs/deeper/transcript.jsonl",
                           brain / "c3/transcript.jsonl", root / "logs/UPPER.LOG", root / "logs/.log",
                           root / "logs/notes.txt", root / "logs/sub/inner.log", dir.path() / "target.txt"}) {
    write_file(path, "x");
  }
  fs::create_directories(root / "logs/folder.log");
  fs::create_symlink(dir.path() / "target.txt", linked);
  fs::create_directory_symlink(brain / "c2", brain / "c4");  // a linked conversation is passed over
  set_modified_time(deep, 100);
  set_modified_time(plain, 300);
  set_modified_time(main_log, 200);
  set_modified_time(events, 300);  // as new as `plain`, found after it
  set_modified_time(dir.path() / "target.txt", 50);

  EXPECT_EQ(antigravity_files({root}).logs, (std::vector<fs::path>{plain, events, main_log, deep, linked}));
  EXPECT_TRUE(antigravity_files({dir.path() / "missing"}).logs.empty());

  const auto meta = brain / "c1/task.metadata.json";
  const auto other = brain / "c2/walkthrough.metadata.json";
  for (const auto& path : {meta, other, brain / "c1/task.metadata.json.bak", brain / "c1/TASK.METADATA.JSON",
                           brain / "c1/sub/deeper.metadata.json", brain / "loose.metadata.json"}) {
    write_file(path, "{}");
  }
  fs::create_directories(brain / "c1/folder.metadata.json");
  EXPECT_EQ(sorted(antigravity_files({root}).metadata), sorted({meta, other}));
}

TEST(AntigravityLogFile, EveryFindingInTheAppendedLinesIsOneEvent) {
  const testing::TempDir dir;
  const auto path = dir.path() / "brain" / kConversation / "logs/transcript.jsonl";
  write_file(path, "{\"type\":\"TASK_COMPLETED\"}\n");  // there before the look began
  const testing::ManualClock clock;
  const FileOffsets offsets(clock);
  offsets.prime(path);
  std::vector<AgentEvent> events;
  const EventSink sink([&](AgentEvent event) { events.push_back(std::move(event)); });
  append_file(path,
              "  {\"type\":\"PLANNER_RESPONSE\",\"source\":\"MODEL\"}\t\r\n"
              " \u3000\n"
              "not json TASK_COMPLETED\n"
              "{\"type\":\"USER_INPUT\"}\n"
              "{\"type\":\"TASK_COMPLETED\"}\n"
              "{\"type\":\"RUN_FINISHED\"}");
  parse_antigravity_log(path, sink, offsets);
  const auto event = antigravity_event(std::string(kConversation));
  EXPECT_EQ(events, (std::vector{event, event}));  // the last line waits for its line break
  EXPECT_EQ(event.agent, "antigravity");
  EXPECT_EQ(event.kind, AgentEventKind::Finished);
  clock.advance(kUnfinishedLineWait);
  parse_antigravity_log(path, sink, offsets);
  EXPECT_EQ(events.size(), 3U);
  parse_antigravity_log(path, sink, offsets);
  EXPECT_EQ(events.size(), 3U);
}

TEST(AntigravityMetadataFile, ExaminedOnceForEachLaterWholeSecond) {
  const testing::TempDir dir;
  const auto path = dir.path() / "brain" / kConversation / "walkthrough.metadata.json";
  const std::string walkthrough = R"({"artifactType":"ARTIFACT_TYPE_WALKTHROUGH"})";
  write_file(path, walkthrough);
  set_modified_time(path, 1000);
  ModifiedTimes times;
  times.prime(path);
  std::vector<AgentEvent> events;
  const EventSink sink([&](AgentEvent event) { events.push_back(std::move(event)); });
  const auto check = [&](std::string_view content, std::int64_t seconds) {
    write_file(path, content);
    set_modified_time(path, seconds);
    events.clear();
    check_antigravity_metadata(path, sink, times);
    return events.size();
  };
  EXPECT_EQ(check(walkthrough, 1000), 0U);  // rewritten within the stored second
  EXPECT_EQ(check(walkthrough, 1001), 1U);
  EXPECT_EQ(events.front(), antigravity_event(std::string(kConversation)));
  EXPECT_EQ(check(walkthrough, 1001), 0U);
  EXPECT_EQ(check(R"({"artifactType":"ARTIFACT_TYPE_WALK)", 1002), 0U);  // not yet whole
  EXPECT_EQ(check(walkthrough, 1002), 0U);                               // that second's version was already taken
  EXPECT_EQ(check("{\"summary\":\"completed \xff\"}", 1003), 0U);        // not UTF-8
  EXPECT_EQ(check(walkthrough, 990), 0U);                                // older than the time held
  EXPECT_EQ(check(R"({"summary":"Nothing yet"})", 1004), 0U);
  EXPECT_EQ(check(walkthrough, 1005), 1U);
  fs::remove(path);
  check_antigravity_metadata(path, sink, times);  // gone: passed over
}

TEST(AntigravityMetadataFile, TimesBefore1970CountAsZero) {
  const testing::TempDir dir;
  const auto path = dir.path() / "old.metadata.json";
  write_file(path, "{}");
  set_modified_time(path, -86400);
  EXPECT_EQ(modified_seconds(path), 0U);
  set_modified_time(path, 1700000000);
  EXPECT_EQ(modified_seconds(path), 1700000000U);
  EXPECT_EQ(modified_seconds(dir.path() / "missing"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::detection
