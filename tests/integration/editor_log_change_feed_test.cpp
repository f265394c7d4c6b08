// test-labels: threads
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "detection/agents/cursor.h"
#include "detection/agents/windsurf.h"
#include "detection/common/walk.h"
#include "support/agent_runs.h"
#include "support/change_feed_fixtures.h"
#include "support/files.h"
#include "support/finished_event.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::append_file;
using testing::write_file;

// The editors' walks stop after this many entries of a root.
constexpr std::size_t kEntryLimit = 500;
constexpr std::size_t kWalkDepth = 6;
constexpr int kHistoryDays = 300;

struct Editor {
  const EditorLogValues* values;
  const char* roaming_folder;  // under ~/.config
  const char* finished_line;   // a completion line of this editor
};

void PrintTo(const Editor& editor, std::ostream* out) { *out << editor.values->agent; }

// A log that a history folder holds.
fs::path first_log(const fs::path& folder) { return fs::directory_iterator(folder)->path(); }

class EditorChangeFeed : public ::testing::TestWithParam<Editor> {
 protected:
  fs::path base() const { return home_.config() / GetParam().roaming_folder; }
  fs::path logs() const { return base() / "logs"; }
  std::string finished() const { return std::string(GetParam().finished_line) + "\n"; }
  std::string_view log_target() const { return GetParam().values->log_target; }

  testing::DetectorRun start(platform::ChangeFeedFactory create_feed = platform::create_change_feed) const {
    return testing::start_editor_run(*GetParam().values, clock_, std::move(create_feed));
  }
  // One cycle, with a rescan when `rescan` says so; the sessions it heard.
  std::multiset<std::string> cycle(testing::DetectorRun& run, bool rescan = false) const {
    if (rescan) {
      clock_.advance(4s);
    }
    EXPECT_TRUE(run.run_cycle());
    return testing::sessions_of(run.arrived());
  }

  // The renderer log of the window started on the given day of the history.
  fs::path history_log(int day) const {
    return logs() / fmt::format("2025{:02}{:02}T101010", 1 + day / 28, 1 + day % 28) / "window1" /
           fmt::format("renderer-{:03}.log", day);
  }

  // Months of an editor's log folders, one per window started, each log
  // ending in a finished task: 300 folders, 600 logs, past the walk's limit.
  // Returns the folders of which no walk of a root within the limit reaches
  // a log.
  std::vector<fs::path> write_history() const {
    std::set<fs::path> unreached;
    for (int day = 0; day < kHistoryDays; ++day) {
      const auto renderer = history_log(day);
      write_file(renderer, finished());
      write_file(renderer.parent_path() / fmt::format("exthost-{:03}.log", day), finished());
      unreached.insert(renderer.parent_path());
    }
    for (const auto& file : reached_by_limited_walks()) {
      unreached.erase(file.parent_path());
    }
    return {unreached.begin(), unreached.end()};
  }

  // Every file a walk within the limit reaches from the editor folder or its logs.
  std::set<fs::path> reached_by_limited_walks() const {
    std::set<fs::path> reached;
    for (const auto& root : {base(), logs()}) {
      walk_root_files(root, kWalkDepth, kEntryLimit, [&](const fs::path& file) { reached.insert(file); });
    }
    return reached;
  }

  const testing::TempHome home_;
  testing::ManualClock clock_;
};

TEST_P(EditorChangeFeed, AHeavyHomeHidesNeitherANewLogNorHowFarAnOldOneWasRead) {
  const auto unreached = write_history();
  ASSERT_GE(unreached.size(), 2U) << "the listing reaches every log folder within the limit";
  const auto old_log = first_log(unreached.front());
  auto run = start();

  // A new log in a folder the limited walk never reaches, and a new log folder.
  const auto today = unreached.back() / "renderer-today.log";
  const auto new_window = logs() / "20260101T090000/window1/renderer-new.log";
  write_file(today, finished());
  write_file(new_window, finished());
  ASSERT_FALSE(reached_by_limited_walks().contains(today));
  // A resumed old log goes on from its length at start: its old ending is
  // not news, what it says now is, with no rescan needed.
  append_file(old_log, "[info] window reloaded\n");
  EXPECT_TRUE(cycle(run).empty());
  append_file(old_log, finished());
  EXPECT_EQ(cycle(run), std::multiset{old_log.stem().string()});
  // The rescan enters the new logs at their size: what they held is not news.
  EXPECT_TRUE(cycle(run, true).empty());

  append_file(today, finished());
  append_file(new_window, finished());
  EXPECT_EQ(cycle(run), (std::multiset<std::string>{"renderer-new", "renderer-today"}));
  EXPECT_TRUE(cycle(run, true).empty());
  EXPECT_TRUE(run.stop().empty());
}

TEST_P(EditorChangeFeed, AHeavyHomeTooWideToWatchFallsBackOnceAndOldLogsGoOnFromTheirLength) {
  const testing::LogCapture log;
  const auto unreached = write_history();
  ASSERT_FALSE(unreached.empty());
  const auto old_log = first_log(unreached.front());
  auto run = start(testing::feed_with_watch_limit(100));
  const auto lines = {testing::no_change_feed_line(log_target(), base(), testing::kWatchLimitReason),
                      testing::no_change_feed_line(log_target(), logs(), testing::kWatchLimitReason)};
  append_file(old_log, "[info] window reloaded\n");
  EXPECT_TRUE(cycle(run, true).empty());
  append_file(old_log, finished());
  EXPECT_EQ(cycle(run), std::multiset<std::string>{old_log.stem().string()});
  for (const auto& line : lines) {
    EXPECT_EQ(log.count(line), 1U) << line;
  }
}

TEST_P(EditorChangeFeed, LostEventsLoseNoLog) {
  const auto unreached = write_history();
  ASSERT_FALSE(unreached.empty());
  auto run = start();
  // More events than the kernel queues between two cycles: it drops the rest.
  testing::overflow_change_queue(base() / "noise.dat");
  // Old logs, one of them where the limited walk never goes, grow; new logs appear.
  std::set<fs::path> grown = {first_log(unreached.front())};
  for (int day = 0; day < kHistoryDays; day += 16) {
    grown.insert(history_log(day));
  }
  std::multiset<std::string> grown_sessions;
  std::vector<fs::path> added;
  for (const auto& old_log : grown) {
    append_file(old_log, finished());
    grown_sessions.insert(old_log.stem().string());
    added.push_back(logs() / fmt::format("20260101T0900{:02}", added.size()) /
                    fmt::format("renderer-late-{}.log", added.size()));
    write_file(added.back(), finished());
  }
  EXPECT_EQ(cycle(run, true), grown_sessions);
  std::multiset<std::string> late;
  for (const auto& path : added) {
    append_file(path, finished());
    late.insert(path.stem().string());
  }
  EXPECT_EQ(cycle(run), late);
  EXPECT_TRUE(cycle(run, true).empty());
}

TEST_P(EditorChangeFeed, ALinkedRootRecreatedFoldersAndAHomeOnTmpfsKeepReporting) {
  testing::on_disk_and_tmpfs(home_.path(), [&](const fs::path& place) {
    fs::remove_all(base());
    const testing::LogCapture log;
    const auto real = place / "editor-data";
    write_file(real / "logs/20250601T101010/main.log", "");
    fs::create_directories(base().parent_path());
    fs::create_directory_symlink(real, base());
    {
      auto run = start();
      append_file(logs() / "20250601T101010/main.log", finished());
      EXPECT_EQ(cycle(run), std::multiset<std::string>{"main"});
      // The log folder removed and made again, with a new log in it.
      fs::remove_all(logs());
      EXPECT_TRUE(cycle(run).empty());
      write_file(logs() / "20250602T101010/session-b.log", finished());
      EXPECT_TRUE(cycle(run, true).empty());
      append_file(logs() / "20250602T101010/session-b.log", finished());
      EXPECT_EQ(cycle(run), std::multiset<std::string>{"session-b"});
      // The linked folder itself goes and comes back.
      fs::remove_all(real);
      EXPECT_TRUE(cycle(run, true).empty());
      write_file(real / "logs/session-c.log", finished());
      EXPECT_TRUE(cycle(run, true).empty());
      append_file(real / "logs/session-c.log", finished());
      EXPECT_EQ(cycle(run), std::multiset<std::string>{"session-c"});
      EXPECT_TRUE(run.stop().empty());
    }
    EXPECT_FALSE(log.contains("No change feed"));
  });
}

TEST_P(EditorChangeFeed, AFolderTreeDeeperThanTheWalkIsNotWatchedAndReportingGoesOn) {
  const testing::LogCapture log;
  write_file(logs() / "main.log", "");
  auto run = start();
  // Deeper than a path may be: the feed watches only as deep as the walk goes.
  testing::make_nested_folders(logs() / "deep", 2100);
  EXPECT_TRUE(cycle(run, true).empty());
  append_file(logs() / "main.log", finished());
  EXPECT_EQ(cycle(run), std::multiset<std::string>{"main"});
  write_file(logs() / "deep/nested/session-shallow.log", "");
  EXPECT_TRUE(cycle(run, true).empty());
  append_file(logs() / "deep/nested/session-shallow.log", finished());
  EXPECT_EQ(cycle(run), std::multiset<std::string>{"session-shallow"});
  EXPECT_FALSE(log.contains("No change feed"));
  run.stop();
  fs::remove_all(logs() / "deep");
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorChangeFeed,
                         ::testing::Values(Editor{&kCursorValues, "Cursor", "[info] Composer done"},
                                           Editor{&kWindsurfValues, "Windsurf", R"({"type":"CASCADE_DONE"})"}),
                         [](const ::testing::TestParamInfo<Editor>& param) {
                           return std::string(param.param.values->agent);
                         });

}  // namespace
}  // namespace quorvel::detection
