// test-labels: threads
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>

#include "detection/agents/claude.h"
#include "support/change_feed_fixtures.h"
#include "support/detector_run.h"
#include "support/files.h"
#include "support/finished_event.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using testing::append_file;
using testing::finished;
using testing::write_file;
using namespace std::chrono_literals;

// Runs the Claude worker on a thread named "claude-detector" with the default change feed, handing
// it the test's pause so that each later cycle runs only when the test calls run_cycle.
class ClaudeRun : public testing::DetectorRun {
 public:
  ClaudeRun()
      : DetectorRun("claude-detector", [](StopFlag stop_flag, EventSink sink, CyclePause pause) {
          run_claude_detector(std::move(stop_flag), std::move(sink), {.pause = std::move(pause)});
        }) {}
};

TEST(ClaudeChangeFeed, ATranscriptPastTheWalkLimitIsHeardAndAnOldOneGoesOnFromItsLength) {
  const testing::TempHome home;
  const auto projects = home.path() / ".claude/projects";
  // i / 50 spreads the 700 files over folders app0 to app13, 50 in each; for example, i = 699
  // lands in app13 as s699.jsonl. Every file already ends in a finish line.
  for (int i = 0; i < 700; ++i) {
    write_file(projects / fmt::format("-home-dev-app{}", i / 50) / fmt::format("s{:03}.jsonl", i),
               "{\"type\":\"stop\"}\n");
  }
  ClaudeRun run;
  ASSERT_TRUE(run.run_cycle());
  // The first cycle only primes: lines that were there at start never report.
  EXPECT_TRUE(run.arrived().empty());
  // Every old transcript was primed, also those a walk of 500 entries never reaches.
  for (int i = 0; i < 700; i += 7) {
    // Every seventh file (100 in all) grows by a line that is not a finish line. Had any of them
    // been missed at priming, it would be read from byte 0 and its old stop line would report.
    append_file(projects / fmt::format("-home-dev-app{}", i / 50) / fmt::format("s{:03}.jsonl", i),
                "{\"type\":\"assistant\"}\n");
  }
  // A file created after start is read from its first byte, so its stop line is news.
  write_file(projects / "-home-dev-app13/today.jsonl", "{\"type\":\"stop\"}\n");
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(run.stop(), std::vector{finished("claude", "today")});
}

TEST(ClaudeChangeFeed, ATreeTooDeepToWatchFallsBackToThePollOnceAndKeepsReporting) {
  const testing::TempHome home;
  const testing::LogCapture log;
  fs::create_directories(home.path() / ".claude");
  ClaudeRun run;
  // The 2100 nested folders are made after the run has started.
  testing::make_nested_folders(home.path() / ".claude/deep", 2100);
  ASSERT_TRUE(run.run_cycle());
  const auto line = testing::no_change_feed_line("belvik_lib::detection::claude", home.path() / ".claude",
                                                 "folder tree too deep to watch");
  // The fallback is logged exactly once.
  EXPECT_EQ(log.count(line), 1U);
  append_file(home.path() / ".claude/hooks.log", "{\"type\":\"stop\",\"session_id\":\"after\"}\n");
  ASSERT_TRUE(run.run_cycle());
  // A second cycle checks that the hook log line does not report twice and that the warning is not
  // logged again.
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(run.stop(), std::vector{finished("claude", "after")});
  EXPECT_EQ(log.count(line), 1U);
  fs::remove_all(home.path() / ".claude/deep");
}

// A root missing at start is followed from the cycle it appears: what is
// appended there afterwards is read once, by the next look.
TEST(ClaudeChangeFeed, ARootThatAppearsLaterIsFollowedFromTheCycleItIsSeen) {
  const testing::TempHome home;
  ClaudeRun run;
  const auto transcript = home.path() / ".claude/projects/-home-dev-app/late.jsonl";
  write_file(transcript, "{\"type\":\"stop\"}\n");
  // The transcript's folders did not exist when the run started. The first cycle sees them and
  // reads the file from byte 0, so its line reports.
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(run.arrived(), std::vector{finished("claude", "late")});
  // After that, only the new bytes are read, so this line gives one more event.
  append_file(transcript, "{\"type\":\"stop\"}\n");
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(run.stop(), std::vector{finished("claude", "late")});
}

// At its own pace, a worker whose roots are all missing sleeps until one
// appears, and hears its hook log; a stop ends its sleep.
TEST(ClaudeChangeFeed, AtItsOwnPaceARootThatAppearsLaterIsHeardAndAStopEndsTheSleep) {
  const testing::TempHome home;
  const auto heard = testing::first_event_at_own_pace(
      "claude-detector",
      [](StopFlag stop_flag, EventSink sink, CyclePause pause) {
        // Unlike ClaudeRun, the worker runs here at its own pace, sleeping 50 ms between cycles.
        // The last lambda writes a hook line whenever it is called, until an event is heard.
        run_claude_detector(std::move(stop_flag), std::move(sink), {.pause = std::move(pause)});
      },
      sleep_between_cycles(50ms),
      [&] { append_file(home.path() / ".claude/hooks.log", "{\"hook_event_name\":\"Stop\",\"session_id\":\"s\"}\n"); });
  EXPECT_EQ(heard, finished("claude", "s"));
}

}  // namespace
}  // namespace quorvel::detection
