// test-labels: threads
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <set>

#include "detection/agents/codex.h"
#include "detection/common/walk.h"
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

constexpr std::string_view kTaskComplete = "{\"type\":\"task_complete\"}\n";
constexpr std::string_view kTokenCount = "{\"type\":\"token_count\"}\n";

class CodexRun : public testing::DetectorRun {
 public:
  explicit CodexRun(platform::ChangeFeedFactory create_feed = platform::create_change_feed)
      : DetectorRun("codex-detector",
                    [create_feed = std::move(create_feed)](StopFlag stop_flag, EventSink sink, CyclePause pause) {
                      run_codex_detector(std::move(stop_flag), std::move(sink),
                                         {.pause = std::move(pause), .create_feed = create_feed});
                    }) {}
};

// Eight months of rollouts, as Codex keeps them: 600 files in 250 day folders.
// Returns the day folders of which a walk within the 400-entry limit reaches no file.
std::vector<fs::path> write_codex_history(const fs::path& sessions) {
  std::set<fs::path> days;
  for (int i = 0; i < 600; ++i) {
    const int day = i % 250;
    const auto folder = sessions / "2025" / fmt::format("{:02}", 1 + day / 28) / fmt::format("{:02}", 1 + day % 28);
    write_file(folder / fmt::format("rollout-{:03}.jsonl", i),
               std::string(kTaskComplete) + "{\"role\":\"assistant\"}\n");
    days.insert(folder);
  }
  walk_root_files(sessions.parent_path(), 6, 400, [&](const fs::path& file) { days.erase(file.parent_path()); });
  return {days.begin(), days.end()};
}

TEST(CodexChangeFeed, AHeavyHomeHidesNeitherANewSessionNorHowFarAnOldOneWasRead) {
  const testing::TempHome home;
  const auto sessions = home.path() / ".codex/sessions";
  const auto unreached = write_codex_history(sessions);
  ASSERT_GE(unreached.size(), 2U) << "the listing reaches every day folder within the limit";
  const auto old_session = *unreached.begin() / "rollout-old.jsonl";
  write_file(old_session, kTaskComplete);

  CodexRun run;
  // Today's session, in a day folder the limited walk never reaches.
  write_file(unreached.back() / "rollout-today.jsonl", kTaskComplete);
  // A resumed old session goes on from its length at start: its old ending is not news.
  append_file(old_session, kTokenCount);
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(run.arrived(), std::vector{finished("codex", "rollout-today")});

  append_file(old_session, kTaskComplete);
  const auto new_day = sessions / "2026/01/02";
  write_file(new_day / "rollout-new-day.jsonl", kTaskComplete);
  ASSERT_TRUE(run.run_cycle());
  std::multiset<std::string> heard;
  for (const auto& event : run.stop()) {
    heard.insert(*event.session_id);
  }
  EXPECT_EQ(heard, (std::multiset<std::string>{"rollout-new-day", "rollout-old"}));
}

// The month folders of the history that a walk in listing order would meet
// only after its 400-entry limit: the walk without watches used to stop
// before them.
std::vector<fs::path> months_past_a_listing_order_limit(const fs::path& codex) {
  std::vector<fs::path> months;
  std::size_t entries = 1;  // the root
  for (fs::recursive_directory_iterator it(codex), end; it != end; ++it) {
    if (++entries > 400 && it.depth() == 2 && it->is_directory()) {
      months.push_back(it->path());
    }
  }
  return months;
}

TEST(CodexChangeFeed, WithoutAChangeFeedTheLimitedWalkStillHearsTodaysSession) {
  for (const auto& c : testing::unwatchable_cases()) {
    SCOPED_TRACE(c.name);
    const testing::TempHome home;
    const auto sessions = home.path() / ".codex/sessions";
    write_codex_history(sessions);
    const auto months = months_past_a_listing_order_limit(home.path() / ".codex");
    ASSERT_FALSE(months.empty()) << "a walk in listing order reaches every month within the limit";
    CodexRun run(c.create_feed);
    // Today's session, in a new day folder of a month the listing order reaches too late.
    write_file(months.back() / "29/rollout-today.jsonl", kTaskComplete);
    ASSERT_TRUE(run.run_cycle());
    EXPECT_EQ(run.arrived(), std::vector{finished("codex", "rollout-today")});
  }
}

TEST(CodexChangeFeed, LostEventsLoseNoSession) {
  const testing::TempHome home;
  const auto sessions = home.path() / ".codex/sessions";
  write_codex_history(sessions);
  CodexRun run;
  // More events than the kernel queues between two cycles: it drops the rest.
  testing::overflow_change_queue(home.path() / ".codex/noise.txt");
  std::set<std::string> written;
  for (int i = 0; i < 20; ++i) {
    const auto name = fmt::format("rollout-late-{}", i);
    write_file(sessions / "2026" / fmt::format("{:02}", 1 + i % 12) / "01" / (name + ".jsonl"), kTaskComplete);
    written.insert(name);
  }
  ASSERT_TRUE(run.run_cycle());
  std::set<std::string> heard;
  for (const auto& event : run.arrived()) {
    EXPECT_TRUE(heard.insert(*event.session_id).second) << *event.session_id;
  }
  EXPECT_EQ(heard, written);
  ASSERT_TRUE(run.run_cycle());
  EXPECT_TRUE(run.stop().empty());
}

TEST(CodexChangeFeed, ALookThatFillsItsWindowIsFollowedByTheNextWithinTheCycle) {
  const testing::TempHome home;
  const auto rollout = home.path() / ".codex/sessions/2025/06/01/rollout-long.jsonl";
  write_file(rollout, "");
  CodexRun run;
  // A 20 MB line, then the end of the task: heard in this cycle, not 40 cycles on.
  append_file(rollout, "{\"type\":\"token_count\",\"pad\":\"" + std::string(20 * 1000 * 1000, 'x') + "\"}\n" +
                           std::string(kTaskComplete));
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(run.arrived(), std::vector{finished("codex", "rollout-long")});
  ASSERT_TRUE(run.run_cycle());
  EXPECT_TRUE(run.stop().empty());
}

TEST(CodexChangeFeed, LinkedRootsRecreatedFoldersAndAHomeOnTmpfsKeepReporting) {
  const testing::TempDir disk;
  testing::on_disk_and_tmpfs(disk.path(), [](const fs::path& place) {
    const testing::TempHome home;
    const testing::LogCapture log;
    const auto real = place / "codex-data";
    fs::create_directories(real / "sessions/2025/06/01");
    fs::create_directory_symlink(real, home.path() / ".codex");
    {
      CodexRun run;
      const auto day = home.path() / ".codex/sessions/2025/06/01";
      write_file(day / "rollout-a.jsonl", kTaskComplete);
      ASSERT_TRUE(run.run_cycle());
      EXPECT_EQ(run.arrived(), std::vector{finished("codex", "rollout-a")});
      // The day folder removed and made again, with a session in it.
      fs::remove_all(home.path() / ".codex/sessions/2025");
      ASSERT_TRUE(run.run_cycle());
      write_file(day / "rollout-b.jsonl", kTaskComplete);
      ASSERT_TRUE(run.run_cycle());
      EXPECT_EQ(run.arrived(), std::vector{finished("codex", "rollout-b")});
      // The linked root itself goes and comes back.
      fs::remove_all(real);
      ASSERT_TRUE(run.run_cycle());
      write_file(real / "sessions/rollout-c.jsonl", kTaskComplete);
      ASSERT_TRUE(run.run_cycle());
      append_file(real / "sessions/rollout-c.jsonl", kTaskComplete);
      ASSERT_TRUE(run.run_cycle());
      EXPECT_EQ(run.stop(), (std::vector{finished("codex", "rollout-c"), finished("codex", "rollout-c")}));
    }
    EXPECT_FALSE(log.contains("No change feed"));
  });
}

// At its own pace, a worker whose roots are all missing sleeps until one
// appears, and hears the session written there; a stop ends its sleep.
TEST(CodexChangeFeed, AtItsOwnPaceARootThatAppearsLaterIsHeardAndAStopEndsTheSleep) {
  const testing::TempHome home;
  const auto rollout = home.path() / ".codex/sessions/2026/12/16/rollout-late.jsonl";
  // Whether it comes before priming or after, a line is written until one is heard.
  const auto heard = testing::first_event_at_own_pace(
      "codex-detector",
      [](StopFlag stop_flag, EventSink sink, CyclePause pause) {
        run_codex_detector(std::move(stop_flag), std::move(sink), {.pause = std::move(pause)});
      },
      sleep_between_cycles(50ms), [&] { append_file(rollout, kTaskComplete); });
  EXPECT_EQ(heard, finished("codex", "rollout-late"));
}

}  // namespace
}  // namespace quorvel::detection
