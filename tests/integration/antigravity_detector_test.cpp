// test-labels: threads
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "detection/agents/antigravity.h"
#include "detection/engine/detectors.h"
#include "support/agent_runs.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AntigravityRun;
using testing::append_file;
using testing::set_modified_time;
using testing::write_file;

// Each id names a conversation folder under "brain", and the detector's events for files inside it
// carry that id as their session.
constexpr std::string_view kFirst = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr std::string_view kSecond = "1b2c3d4e-5f6a-4b7c-9d8e-0f1a2b3c4d5e";
constexpr std::string_view kThird = "2c3d4e5f-6a7b-4c8d-ae9f-1a2b3c4d5e6f";
// A JSON line of a type the detector reports: after a USER_INPUT line it yields one event, and
// beside TASK_COMPLETED and WALKTHROUGH_READY lines three, so USER_INPUT is passed over while
// those two types count.
const std::string kFinding = "{\"type\":\"PLANNER_RESPONSE\",\"source\":\"MODEL\",\"tool_calls\":[]}\n";

AgentEvent antigravity(std::string_view session) { return antigravity_event(std::string(session)); }

// The usual transcript place for a conversation: root/brain/<conversation>/logs/transcript.jsonl.
fs::path transcript(const fs::path& root, std::string_view conversation) {
  return root / "brain" / conversation / "logs/transcript.jsonl";
}

// Covers priming, per-cycle reading of known files, the wait for a scan before new files are read,
// and the 32,768-byte start-or-end rule.
TEST(AntigravityDetector, ReportsAppendedFindingsAndNewSmallFilesFromTheirStart) {
  const testing::TempHome home;
  const auto root = home.path() / ".gemini/antigravity";
  const auto first = transcript(root, kFirst);
  const auto log = home.path() / ".config/Antigravity/logs/main.log";
  // Both files exist before the run, so priming skips what they hold and the first scan reports
  // nothing.
  write_file(first, kFinding);
  write_file(log, kFinding);

  AntigravityRun run;
  ASSERT_TRUE(run.scan());
  EXPECT_TRUE(run.arrived().empty());

  // Known files are read every cycle, with no scan needed.
  append_file(first, "{\"type\":\"USER_INPUT\"}\n" + kFinding);
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(run.arrived(), std::vector{antigravity(kFirst)});
  // Lines from the editor's main.log are reported with the session "logs", the name of its folder,
  // not a conversation id.
  append_file(log, kFinding + "{\"type\":\"TASK_COMPLETED\"}\n{\"type\":\"WALKTHROUGH_READY\"}\n");
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(run.arrived(), std::vector(3, antigravity("logs")));

  // New files wait for the scan; one under 32,768 bytes is read from its start,
  // a larger one from its end.
  const auto small = transcript(root, kSecond);
  const auto large = root / "brain" / kThird / ".system_generated/logs/transcript.jsonl";
  // kFinding, then filler, then a newline totals 32,767 bytes, one under the limit, so the finding
  // at its start is reported.
  write_file(small, kFinding + std::string(32767 - kFinding.size() - 1, 'x') + "\n");
  // This totals exactly 32,768 bytes, so the file is read from its end and its opening finding is
  // never reported.
  write_file(large, kFinding + std::string(32768 - kFinding.size() - 1, 'x') + "\n");
  ASSERT_TRUE(run.run_cycle());
  // The run's clock is moved by hand: 1499 ms on, no scan is due yet, and one more millisecond
  // makes the next cycle scan.
  run.advance(1499ms);
  ASSERT_TRUE(run.run_cycle());
  EXPECT_TRUE(run.arrived().empty());
  run.advance(1ms);
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(run.arrived(), std::vector{antigravity(kSecond)});
  // The large file is known after that scan, so only what is appended after it is reported,
  // without waiting for another scan.
  append_file(large, kFinding);
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(run.arrived(), std::vector{antigravity(kThird)});

  // Neither a capital extension nor a place one folder deeper is ever read.
  write_file(home.path() / ".config/Antigravity/logs/OTHER.LOG", kFinding);
  // One folder below "logs" is deeper than the detector looks, so this transcript stays unread.
  write_file(root / "brain" / kFirst / "logs/old/transcript.jsonl", kFinding);
  ASSERT_TRUE(run.scan());
  EXPECT_TRUE(run.stop().empty());
}

// Metadata files are judged by their modification time in whole seconds, and only during a scan.
TEST(AntigravityDetector, ReportsAMetadataFileWhenItIsRewrittenInALaterSecond) {
  const testing::TempHome home;
  const auto conversation = home.path() / ".antigravity/brain" / kFirst;
  const auto present = conversation / "walkthrough.metadata.json";
  const auto added = conversation / "task.metadata.json";
  const std::string walkthrough = R"({"artifactType":"ARTIFACT_TYPE_WALKTHROUGH"})";
  const std::string completed = R"({"artifactType":"ARTIFACT_TYPE_TASK","summary":"Completed the migration"})";
  write_file(present, walkthrough);
  // The time set before the run is what priming records, and the later time set after the run
  // starts counts as a rewrite.
  set_modified_time(present, 1000);

  AntigravityRun run;
  set_modified_time(present, 1001);
  ASSERT_TRUE(run.run_cycle());  // metadata files are checked only when a scan is due
  EXPECT_TRUE(run.arrived().empty());
  ASSERT_TRUE(run.scan());
  EXPECT_EQ(run.arrived(), std::vector{antigravity(kFirst)});
  // Same modification time as at the last scan, so the file is not judged again.
  ASSERT_TRUE(run.scan());
  EXPECT_TRUE(run.arrived().empty());

  // A file that appears later is judged when first seen, and then again only
  // when rewritten in a later second.
  write_file(added, completed);
  // A file first seen at a scan is judged at once; this task summary yields an event.
  set_modified_time(added, 2000);
  ASSERT_TRUE(run.scan());
  EXPECT_EQ(run.arrived(), std::vector{antigravity(kFirst)});
  // The content changes, but the time is set back to the same second, so the next scan does not
  // look at it.
  write_file(added, completed + " ");
  set_modified_time(added, 2000);
  ASSERT_TRUE(run.scan());
  EXPECT_TRUE(run.arrived().empty());
  // A later second makes it a rewrite, and it is reported again.
  set_modified_time(added, 2001);
  ASSERT_TRUE(run.scan());
  EXPECT_EQ(run.arrived(), std::vector{antigravity(kFirst)});
  EXPECT_TRUE(run.stop().empty());
}

// Each malformed, vanished, shrunk, over-long or special file must yield no event and no failure;
// only three good lines are reported.
TEST(AntigravityDetector, BadInputIsPassedOverAndDetectionGoesOn) {
  const testing::TempHome home;
  const auto root = home.path() / ".antigravity-cli";
  const auto logs = root / "logs";
  const auto conversation = root / "brain" / kFirst;
  // 1,001 bytes exist at priming, so the read position starts past them.
  write_file(logs / "rotated.log", std::string(1000, 'x') + "\n");
  // Known while empty, then written to and removed before any cycle, so its line is never read.
  write_file(logs / "gone.log", "");
  write_file(logs / "huge.log", "");
  write_file(conversation / "broken.metadata.json", "{}");
  set_modified_time(conversation / "broken.metadata.json", 1000);
  // Opening a FIFO for reading blocks until a writer comes, so these pipes check that detection
  // passes them over rather than stalling.
  ASSERT_EQ(mkfifo((logs / "pipe.log").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((conversation / "pipe.metadata.json").c_str(), 0600), 0);

  AntigravityRun run;
  write_file(logs / "rotated.log", kFinding);  // shorter than read: read again from its start
  append_file(logs / "gone.log", kFinding);
  fs::remove(logs / "gone.log");
  // Bytes that are not JSON, a JSON array and a JSON null come before one good line; only that
  // good line yields an event.
  append_file(logs / "binary.log", std::string("\0\xff\xfe{\"type\":\0\n\xc3", 12) + "[1,2]\nnull\n" + kFinding);
  // A single line over 600 KiB: its TASK_COMPLETED is never reported.
  append_file(logs / "huge.log", "{\"type\":\"TASK_COMPLETED\",\"pad\":\"" + std::string(600 * 1024, 'x') + "\"}\n");
  // Cut-off JSON in a later second: judged once, found unreadable, and passed over.
  write_file(conversation / "broken.metadata.json", R"({"summary":"completed", )");
  set_modified_time(conversation / "broken.metadata.json", 1001);
  ASSERT_TRUE(run.scan());
  ASSERT_TRUE(run.run_cycle());  // the rest of the huge line, 512 KiB on: not JSON on its own
  ASSERT_TRUE(run.run_cycle());
  write_file(conversation / "broken.metadata.json", R"({"summary":"completed"})");
  set_modified_time(conversation / "broken.metadata.json", 1001);  // the same second: not looked at again
  ASSERT_TRUE(run.scan());
  // The rewritten file is now read from its new start, so this line is the third event.
  append_file(logs / "rotated.log", "{\"type\":\"TASK_COMPLETED\"}\n");
  ASSERT_TRUE(run.run_cycle());
  // binary.log is new and small at the scan, so it is read from its start.
  EXPECT_EQ(run.stop(), std::vector(3, antigravity("logs")));
}

// Each new run primes its files again, so what was written while no run was going is never
// reported.
TEST(AntigravityDetector, ANewRunPrimesAgain) {
  const testing::TempHome home;
  const auto path = transcript(home.path() / ".gemini/antigravity-ide", kFirst);
  write_file(path, "");
  {
    // The file is empty at priming, so the first append is reported.
    AntigravityRun first;
    append_file(path, kFinding);
    ASSERT_TRUE(first.run_cycle());
    EXPECT_EQ(first.stop(), std::vector{antigravity(kFirst)});
  }
  append_file(path, kFinding);  // while detection was stopped
  AntigravityRun second;
  ASSERT_TRUE(second.scan());
  EXPECT_TRUE(second.arrived().empty());
  append_file(path, kFinding);
  ASSERT_TRUE(second.run_cycle());
  EXPECT_EQ(second.stop(), std::vector{antigravity(kFirst)});
}

// With no agent folders in the home, the root list logged at start-up is empty, and scans find
// nothing.
TEST(AntigravityDetector, WithoutFoldersTheRootListIsEmpty) {
  const testing::TempHome home;
  const testing::LogCapture log;
  AntigravityRun run;
  EXPECT_TRUE(log.contains("INFO belvik_lib::detection::antigravity: Antigravity detector roots: []"));
  ASSERT_TRUE(run.scan());
  EXPECT_TRUE(run.stop().empty());
}

TEST(AntigravityDetector, TheStartOperationRunsTheWorkerThreadUntilItsFlagIsSet) {
  const testing::TempHome home;
  const testing::LogCapture log;
  // A quote and a backslash in the folder name check that the logged roots show both escaped.
  const auto roaming = home.path() / R"(con"fig\)";
  // The config folder is taken from XDG_CONFIG_HOME, so the Antigravity roots under it are looked
  // for there.
  setenv("XDG_CONFIG_HOME", roaming.c_str(), 1);
  fs::create_directories(roaming / "Antigravity/logs");
  fs::create_directories(home.path() / ".gemini/antigravity");
  auto [sender, receiver] = make_channel<AgentEvent>();
  DetectorState state;
  start_antigravity_detector(state, EventSink(forward_event_to_channel(std::move(sender))));
  // Exactly one worker thread with this name must be running.
  EXPECT_TRUE(testing::wait_until([] { return std::ranges::count(testing::thread_names(), "antigravity-det") == 1; }));
  // Builds a path's text as the log shows it: wrapped in quotes, with each quote or backslash
  // preceded by a backslash.
  const auto shown = [](const fs::path& path) {
    std::string text;
    for (const char c : path.string()) {
      text += (c == '"' || c == '\\') ? std::string{'\\', c} : std::string{c};
    }
    return "\"" + text + "\"";
  };
  EXPECT_TRUE(testing::wait_until([&] {
    return log.contains("INFO belvik_lib::detection::antigravity: Antigravity detector roots: [" +
                        shown(home.path() / ".gemini/antigravity") + ", " + shown(roaming / "Antigravity") + ", " +
                        shown(roaming / "Antigravity/logs") + "]");
  }));
  // Setting the flag is what ends the worker; without it the channel would stay open and the
  // receive would time out instead.
  state.stop_flag.set();
  // Within one cycle period the worker ends and lets go of the sink.
  EXPECT_EQ(receiver.receive_for(10s).error(), ReceiveError::Closed);
}

}  // namespace
}  // namespace quorvel::detection
