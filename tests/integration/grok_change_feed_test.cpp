// test-labels: threads
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "support/agent_runs.h"
#include "support/change_feed_fixtures.h"
#include "support/files.h"
#include "support/finished_event.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::append_file;
using testing::write_file;

constexpr std::string_view kTurnEnded = "{\"type\":\"turn_ended\"}\n";
constexpr std::string_view kGrokTarget = "belvik_lib::detection::grok";
constexpr int kHistorySessions = 1000;

std::string history_session(int index) { return fmt::format("session-{:04}", index); }

class GrokChangeFeed : public ::testing::Test {
 protected:
  fs::path sessions() const { return home_.path() / ".grok/sessions"; }
  fs::path events(std::string_view session) const { return sessions() / session / "events.jsonl"; }

  // A Grok user's past sessions, each ending in a finished turn.
  void write_history() const {
    for (int i = 0; i < kHistorySessions; ++i) {
      write_file(events(history_session(i)), std::string(kTurnEnded));
    }
  }

  // One cycle, after the rescan interval when `rescan` says so; the sessions
  // it heard, each as often as heard.
  std::multiset<std::string> cycle(testing::DetectorRun& run, bool rescan = false) const {
    if (rescan) {
      clock_.advance(5s);
    }
    EXPECT_TRUE(run.run_cycle());
    return testing::sessions_of(run.arrived());
  }

  const testing::TempHome home_;
  testing::ManualClock clock_;
};

TEST_F(GrokChangeFeed, AHeavyHomeHidesNeitherANewSessionNorHowFarAnOldOneWasRead) {
  write_history();
  testing::GrokRun run(clock_);
  const auto old_session = history_session(kHistorySessions - 1);
  write_file(events("session-today"), kTurnEnded);
  // A resumed old session goes on from its length at start: its old ending
  // is not news, what it says now is, with no rescan needed.
  append_file(events(old_session), "{\"type\":\"user_message\"}\n");
  EXPECT_TRUE(cycle(run).empty());
  append_file(events(old_session), kTurnEnded);
  EXPECT_EQ(cycle(run), std::multiset{old_session});
  // The rescan enters the new session at its size: what it held is not news.
  EXPECT_TRUE(cycle(run, true).empty());

  append_file(events("session-today"), kTurnEnded);
  EXPECT_EQ(cycle(run), std::multiset<std::string>{"session-today"});
  EXPECT_TRUE(cycle(run, true).empty());
  EXPECT_TRUE(run.stop().empty());
}

// Months of sessions hold no watches; one of them taken up again is heard by
// the look at the sessions left unwatched, and is watched from then on.
TEST_F(GrokChangeFeed, InABigHomeOnlyLiveSessionsHoldWatchesAndAnOldOneTakenUpAgainIsHeard) {
  write_history();
  for (int i = 0; i < kHistorySessions; ++i) {
    testing::age_tree(sessions() / history_session(i), 72h);
  }
  write_file(events("session-today"), "");
  const std::size_t before = testing::inotify_watches_held();
  testing::GrokRun run(clock_, testing::feed_looking_every(50ms));
  EXPECT_TRUE(cycle(run).empty());
  const auto watches = [&] { return testing::inotify_watches_held() - before; };
  EXPECT_EQ(watches(), 2U) << "the sessions folder and today's session";

  const auto old_session = history_session(123);
  append_file(events(old_session), kTurnEnded);
  std::multiset<std::string> heard;
  EXPECT_TRUE(testing::wait_until([&] {
    heard.merge(cycle(run));
    return !heard.empty();
  }));
  EXPECT_EQ(heard, std::multiset{old_session});
  EXPECT_EQ(watches(), 3U);
  append_file(events(old_session), kTurnEnded);
  EXPECT_EQ(cycle(run), std::multiset{old_session});
  EXPECT_TRUE(run.stop().empty());
}

TEST_F(GrokChangeFeed, LostEventsLoseNoSession) {
  write_history();
  testing::GrokRun run(clock_);
  // More events than the kernel queues between two cycles: it drops the rest.
  testing::overflow_change_queue(sessions() / "noise.txt");
  std::multiset<std::string> grown;
  std::multiset<std::string> added;
  for (int i = 0; i < 20; ++i) {
    grown.insert(history_session(i * (kHistorySessions / 20)));
    append_file(events(history_session(i * (kHistorySessions / 20))), kTurnEnded);
    added.insert(fmt::format("session-late-{}", i));
    write_file(events(fmt::format("session-late-{}", i)), kTurnEnded);
  }
  EXPECT_EQ(cycle(run, true), grown);
  for (const auto& session : added) {
    append_file(events(session), kTurnEnded);
  }
  EXPECT_EQ(cycle(run), added);
  EXPECT_TRUE(cycle(run, true).empty());
}

TEST_F(GrokChangeFeed, ALinkedHomeRecreatedFoldersAndAHomeOnTmpfsKeepReporting) {
  testing::on_disk_and_tmpfs(home_.path(), [&](const fs::path& place) {
    const auto real = place / "grok-data";
    fs::remove_all(home_.path() / ".grok");
    write_file(real / "sessions/abc/events.jsonl", "");
    fs::create_directory_symlink(real, home_.path() / ".grok");
    const testing::LogCapture log;
    {
      testing::GrokRun run(clock_);
      append_file(events("abc"), "{\"type\":\"user_message\",\"text\":\"a long request\"}\n" + std::string(kTurnEnded));
      EXPECT_EQ(cycle(run), std::multiset<std::string>{"abc"});
      // The session folder removed and made again: the shorter file is read from its start.
      fs::remove_all(sessions() / "abc");
      EXPECT_TRUE(cycle(run).empty());
      write_file(events("abc"), kTurnEnded);
      EXPECT_EQ(cycle(run), std::multiset<std::string>{"abc"});
      // The sessions folder removed and made again, with a new session.
      fs::remove_all(sessions());
      EXPECT_TRUE(cycle(run, true).empty());
      write_file(events("def"), kTurnEnded);
      EXPECT_TRUE(cycle(run, true).empty());
      append_file(events("def"), kTurnEnded);
      EXPECT_EQ(cycle(run), std::multiset<std::string>{"def"});
      // The linked folder itself goes and comes back.
      fs::remove_all(real);
      EXPECT_TRUE(cycle(run, true).empty());
      write_file(real / "sessions/ghi/events.jsonl", kTurnEnded);
      EXPECT_TRUE(cycle(run, true).empty());
      append_file(events("ghi"), kTurnEnded);
      EXPECT_EQ(cycle(run), std::multiset<std::string>{"ghi"});
      EXPECT_TRUE(run.stop().empty());
    }
    EXPECT_FALSE(log.contains("No change feed"));
  });
}

TEST_F(GrokChangeFeed, AFolderTreeDeeperThanTheWalkIsNotWatchedAndReportingGoesOn) {
  write_file(events("abc"), "");
  const testing::LogCapture log;
  testing::GrokRun run(clock_);
  // Deeper than a path may be: the feed watches only as deep as the walk goes.
  testing::make_nested_folders(sessions() / "deep", 2100);
  EXPECT_TRUE(cycle(run, true).empty());
  append_file(events("abc"), kTurnEnded);
  EXPECT_EQ(cycle(run), std::multiset<std::string>{"abc"});
  write_file(sessions() / "deep/nested/events.jsonl", "");
  EXPECT_TRUE(cycle(run, true).empty());
  append_file(sessions() / "deep/nested/events.jsonl", kTurnEnded);
  EXPECT_EQ(cycle(run), std::multiset<std::string>{"nested"});
  EXPECT_FALSE(log.contains("No change feed"));
  run.stop();
  fs::remove_all(sessions() / "deep");
}

}  // namespace
}  // namespace quorvel::detection
