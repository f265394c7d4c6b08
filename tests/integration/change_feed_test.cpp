// test-labels: threads
#include "platform/change_feed.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/linux/inotify_tree.h"
#include "support/change_feed_fixtures.h"
#include "support/files.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
using testing::append_file;
using testing::TempDir;
using testing::write_file;
using namespace std::chrono_literals;

// How long a wait that nothing should end is given: far beyond the moment a
// queued event would have ended it.
constexpr auto kQuiet = 300ms;
// A wait that something ends: generous, on a busy machine.
constexpr auto kDeadline = std::chrono::milliseconds(60s);

// Every path the feed reported for the one root since it was last asked; the
// kernel has queued every event of a change made before the call.
std::vector<fs::path> changed_paths(ChangeFeed& feed) {
  std::vector<fs::path> paths;
  for (auto& changes : feed.take_changes()) {
    EXPECT_FALSE(changes.lost);
    EXPECT_FALSE(changes.failed) << *changes.failed;
    paths.insert(paths.end(), changes.paths.begin(), changes.paths.end());
  }
  return paths;
}

bool holds(const std::vector<fs::path>& paths, const fs::path& path) {
  return std::ranges::find(paths, path) != paths.end();
}

// A feed that leaves sessions quiet for a day unwatched, and looks at them
// every 50 ms.
auto create_live_feed(std::size_t session_depth) {
  return create_change_feed({.max_depth = 4,
                             .max_watches = std::nullopt,
                             .live = LiveWindow{.session_depth = session_depth, .window = 24h, .look_every = 50ms}});
}

// Watched folders moved inside the tree, removed and made again keep being
// followed under the names they have now, however deep.
TEST(ChangeFeed, FollowsFoldersMovedRemovedAndMadeAgain) {
  const TempDir dir;
  const fs::path root = dir.path() / "root";
  write_file(root / "a" / "b" / "c" / "old.jsonl", "{}\n");
  auto feed = create_change_feed({});
  ASSERT_TRUE(feed);
  ASSERT_TRUE((*feed)->watch(root));

  fs::rename(root / "a", root / "moved");
  static_cast<void>(changed_paths(**feed));
  append_file(root / "moved" / "b" / "c" / "old.jsonl", "{}\n");
  EXPECT_TRUE(holds(changed_paths(**feed), root / "moved" / "b" / "c" / "old.jsonl"));

  fs::remove_all(root / "moved");
  static_cast<void>(changed_paths(**feed));
  write_file(root / "moved" / "b" / "new.jsonl", "{}\n");
  static_cast<void>(changed_paths(**feed));
  append_file(root / "moved" / "b" / "new.jsonl", "{}\n");
  EXPECT_TRUE(holds(changed_paths(**feed), root / "moved" / "b" / "new.jsonl"));

  // A sibling whose name begins with the moved folder's is not below it.
  write_file(root / "moved-not" / "x.jsonl", "{}\n");
  static_cast<void>(changed_paths(**feed));
  fs::rename(root / "moved", dir.path() / "outside");
  static_cast<void>(changed_paths(**feed));
  append_file(root / "moved-not" / "x.jsonl", "{}\n");
  append_file(dir.path() / "outside" / "b" / "new.jsonl", "{}\n");
  EXPECT_EQ(changed_paths(**feed), std::vector<fs::path>{root / "moved-not" / "x.jsonl"});
}

// With `mkdir -p` only the top folder is reported; a file written at once deep
// inside, or a folder moved in with what it holds, is still reported, and the
// new folders are watched from then on.
TEST(ChangeFeed, FoldersMadeAtOnceOrMovedInAreReportedWithWhatTheyHoldAndWatched) {
  const TempDir dir;
  const TempDir outside;
  auto feed = create_change_feed({});
  ASSERT_TRUE(feed);
  ASSERT_TRUE((*feed)->watch(dir.path()));

  const auto deep = dir.path() / "a/b/c/d";
  fs::create_directories(deep);
  write_file(deep / "first.jsonl", "{}\n");
  EXPECT_TRUE(holds(changed_paths(**feed), deep / "first.jsonl"));
  append_file(deep / "first.jsonl", "more\n");
  EXPECT_EQ(changed_paths(**feed), std::vector<fs::path>{deep / "first.jsonl"});

  write_file(outside.path() / "moved/inner/old.jsonl", "x\n");
  fs::rename(outside.path() / "moved", dir.path() / "moved");
  EXPECT_TRUE(holds(changed_paths(**feed), dir.path() / "moved/inner/old.jsonl"));
  write_file(dir.path() / "moved/inner/new.jsonl", "y\n");
  EXPECT_TRUE(holds(changed_paths(**feed), dir.path() / "moved/inner/new.jsonl"));
}

TEST(ChangeFeed, WatchingWhatIsNoFolderFailsAndSaysWhy) {
  const TempDir dir;
  write_file(dir.path() / "plain.log", "");
  auto feed = create_change_feed({});
  ASSERT_TRUE(feed);
  const auto missing = (*feed)->watch(dir.path() / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  const auto file = (*feed)->watch(dir.path() / "plain.log");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Not a directory");
}

// More events than the kernel queues: the feed says they were lost, and a
// folder made meanwhile is watched from then on.
TEST(ChangeFeed, AfterLostEventsItSaysSoAndWatchesWhatAppearedMeanwhile) {
  const TempDir dir;
  auto feed = create_change_feed({});
  ASSERT_TRUE(feed);
  ASSERT_TRUE((*feed)->watch(dir.path()));
  write_file(dir.path() / "first.log", "");
  testing::overflow_change_queue(dir.path() / "first.log");
  fs::create_directories(dir.path() / "late/inner");
  const auto changes = (*feed)->take_changes();
  ASSERT_EQ(changes.size(), 1U);
  EXPECT_TRUE(changes[0].lost);
  write_file(dir.path() / "late/inner/after.log", "");
  EXPECT_TRUE(holds(changed_paths(**feed), dir.path() / "late/inner/after.log"));
}

// The inotify instances this process holds.
std::size_t inotify_instances() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    count += fs::read_symlink(entry.path(), error) == "anon_inode:inotify" ? 1 : 0;
  }
  return count;
}

// Feeds share one instance, also where they watch the same folder: each hears
// its own trees, a wait ends on a change that another feed's reader took from
// the queue, and a feed that goes takes no watch another still needs.
TEST(ChangeFeed, FeedsShareOneInstanceAndEachHearsItsOwnTrees) {
  const TempDir dir;
  const fs::path outer = dir.path() / "outer";
  const fs::path inner = outer / "inner";
  fs::create_directories(inner);
  auto first = create_change_feed({});
  auto second = create_change_feed({});
  ASSERT_TRUE(first && second);
  ASSERT_TRUE((*first)->watch(outer));
  ASSERT_TRUE((*second)->watch(inner));
  EXPECT_EQ(inotify_instances(), 1U);

  write_file(inner / "both.jsonl", "{}\n");
  write_file(outer / "first.jsonl", "{}\n");
  // The first feed's taking reads the queue for both.
  const auto seen_first = changed_paths(**first);
  EXPECT_TRUE(holds(seen_first, inner / "both.jsonl") && holds(seen_first, outer / "first.jsonl"));
  EXPECT_TRUE((*second)->wait_for_change(kDeadline));
  EXPECT_EQ(changed_paths(**second), std::vector<fs::path>{inner / "both.jsonl"});

  first->reset();
  append_file(inner / "both.jsonl", "{}\n");
  EXPECT_TRUE((*second)->wait_for_change(kDeadline));
  EXPECT_EQ(changed_paths(**second), std::vector<fs::path>{inner / "both.jsonl"});
}

TEST(ChangeFeed, PathTextsCompareNameByName) {
  struct Case {
    const char* path;
    const char* folder;
    bool below_or_at;
    std::size_t depth;
  };
  const Case cases[] = {
      {"/h/a/b", "/h/a", true, 1},    {"/h/a", "/h/a", true, 0},   {"/h//a///b", "/h/a", true, 1},
      {"/h/a/b/c", "/h/a/", true, 2}, {"/h/ab", "/h/a", false, 0}, {"/h", "/h/a", false, 0},
      {"/x/a", "/h/a", false, 0},     {"/h/a/b", "/", true, 3},    {"/h/a/./b", "/h/a", true, 2},
  };
  for (const auto& [path, folder, below_or_at, depth] : cases) {
    EXPECT_EQ(is_below_or_at(path, folder), below_or_at) << path << " in " << folder;
    if (below_or_at) {
      EXPECT_EQ(depth_below(path, folder), depth) << path << " in " << folder;
    }
  }
}

// A wait sleeps through what concerns no watched path, and ends on a change
// in a watched tree, on the appearance of a missing root (however many of its
// folders are missing), and on a wake from another thread, made before the
// wait or during it.
TEST(ChangeFeed, AWaitEndsOnAChangeAnAppearanceOrAWakeAndOnNothingElse) {
  const TempDir dir;
  const fs::path watched = dir.path() / "watched";
  const fs::path missing = dir.path() / "not" / "yet" / "root";
  write_file(watched / "old.jsonl", "{}\n");
  auto created = create_change_feed({});
  ASSERT_TRUE(created);
  auto& feed = **created;
  ASSERT_TRUE(feed.watch(watched));
  ASSERT_TRUE(feed.watch_for_appearance({missing}));
  EXPECT_FALSE(feed.wait_for_change(kQuiet));

  write_file(dir.path() / "beside.txt", "");  // beside the missing root's nearest folder
  EXPECT_FALSE(feed.wait_for_change(kQuiet));

  append_file(watched / "old.jsonl", "{}\n");
  EXPECT_TRUE(feed.wait_for_change(kDeadline));
  static_cast<void>(changed_paths(feed));
  EXPECT_FALSE(feed.wait_for_change(kQuiet));

  fs::create_directories(dir.path() / "not");
  EXPECT_TRUE(feed.wait_for_change(kDeadline));
  ASSERT_TRUE(feed.watch_for_appearance({missing}));  // now from "not"
  EXPECT_FALSE(feed.wait_for_change(kQuiet));
  fs::create_directories(missing);
  EXPECT_TRUE(feed.wait_for_change(kDeadline));

  // Appeared between the look that found it missing and the watch for it.
  const fs::path raced = dir.path() / "raced";
  fs::create_directories(raced);
  ASSERT_TRUE(feed.watch_for_appearance({raced}));
  EXPECT_TRUE(feed.wait_for_change(kDeadline));
  ASSERT_TRUE(feed.watch_for_appearance({}));
  EXPECT_FALSE(feed.wait_for_change(kQuiet));

  feed.wake();
  EXPECT_TRUE(feed.wait_for_change(kDeadline));
  EXPECT_FALSE(feed.wait_for_change(kQuiet));
  std::jthread waker([&] { feed.wake(); });
  EXPECT_TRUE(feed.wait_for_change(std::nullopt));
}

// Session folders quiet for longer than the window hold no watch; a write to
// one is found by the look while a wait goes on, and the session is watched
// again until it has been quiet that long once more.
TEST(ChangeFeed, OnlyLiveSessionsAreWatchedAndAQuietOneWrittenAgainIsFound) {
  const TempDir dir;
  const fs::path root = dir.path() / "root";
  const fs::path sessions = root / "sessions";
  for (int i = 0; i < 40; ++i) {
    write_file(sessions / fmt::format("old-{}", i) / "logs" / "events.jsonl", "{}\n");
    testing::age_tree(sessions / fmt::format("old-{}", i), 72h);
  }
  const fs::path today = sessions / "today" / "logs" / "events.jsonl";
  write_file(today, "{}\n");
  const std::size_t before = testing::inotify_watches_held();
  auto created = create_live_feed(2);
  ASSERT_TRUE(created);
  auto& feed = **created;
  ASSERT_TRUE(feed.watch(root));
  const auto watches = [&] { return testing::inotify_watches_held() - before; };
  EXPECT_EQ(watches(), 4U) << "the root, sessions, today and its logs";

  // Where new sessions appear is watched: a new one is told of at once.
  const fs::path fresh = sessions / "fresh" / "logs" / "events.jsonl";
  write_file(fresh, "{}\n");
  EXPECT_TRUE(holds(changed_paths(feed), fresh));

  const fs::path resumed = sessions / "old-7" / "logs" / "events.jsonl";
  append_file(resumed, "{}\n");
  EXPECT_TRUE(feed.wait_for_change(kDeadline));
  EXPECT_TRUE(holds(changed_paths(feed), resumed));
  EXPECT_EQ(watches(), 8U);
  append_file(resumed, "{}\n");
  EXPECT_TRUE(holds(changed_paths(feed), resumed)) << "watched again, so told of at once";

  for (const char* name : {"today", "fresh", "old-7"}) {
    testing::age_tree(sessions / name, 72h);
  }
  EXPECT_TRUE(testing::wait_until([&] {
    static_cast<void>(feed.take_changes());
    return watches() == 2;
  })) << watches();
  append_file(today, "{}\n");
  EXPECT_TRUE(feed.wait_for_change(kDeadline));
  EXPECT_TRUE(holds(changed_paths(feed), today));
}

// The look stats a quiet session's folder and its files, not its inner
// folders: each change an agent makes to an old session still wakes it.
TEST(ChangeFeed, AQuietSessionWakesOnAnyChangeToItsFiles) {
  struct Case {
    const char* change;
    void (*make)(const fs::path& session);
  };
  const Case cases[] = {
      {"a file new in it", [](const fs::path& session) { write_file(session / "resumed.jsonl", "{}\n"); }},
      {"a file deep in it rewritten the same size",
       [](const fs::path& session) { write_file(session / "logs" / "events.jsonl", "[]\n"); }},
      {"a file new in an inner folder",
       [](const fs::path& session) { write_file(session / "logs" / "transcript.jsonl", "{}\n"); }},
      {"a file in it removed", [](const fs::path& session) { fs::remove(session / "task.json"); }},
      {"an inner folder removed", [](const fs::path& session) { fs::remove_all(session / "logs"); }},
  };
  for (const auto& [change, make] : cases) {
    SCOPED_TRACE(change);
    const TempDir dir;
    const fs::path root = dir.path() / "root";
    const fs::path session = root / "sessions" / "old";
    write_file(session / "task.json", "{}\n");
    write_file(session / "logs" / "events.jsonl", "{}\n");
    testing::age_tree(session, 72h);
    const std::size_t before = testing::inotify_watches_held();
    auto created = create_live_feed(2);
    ASSERT_TRUE(created);
    auto& feed = **created;
    ASSERT_TRUE(feed.watch(root));
    ASSERT_EQ(testing::inotify_watches_held() - before, 2U) << "the root and sessions";
    EXPECT_FALSE(feed.wait_for_change(kQuiet));

    make(session);
    EXPECT_TRUE(feed.wait_for_change(kDeadline));
    EXPECT_GT(testing::inotify_watches_held() - before, 2U) << "watched again";
  }
}

// Roots nest as an editor's folder and its logs folder do, the inner one
// watched first: sessions are counted from the nearest root, and no root or
// folder holding one is taken for a session.
TEST(ChangeFeed, NestedRootsCountSessionsFromTheNearestRoot) {
  const TempDir dir;
  const fs::path editor = dir.path() / "Editor";
  for (int i = 0; i < 20; ++i) {
    write_file(editor / "logs" / fmt::format("launch-{}", i) / "window1" / "agent.log", "x\n");
    testing::age_tree(editor / "logs" / fmt::format("launch-{}", i), 72h);
  }
  write_file(editor / "logs" / "today" / "agent.log", "x\n");
  write_file(editor / "User" / "state" / "old.json", "{}\n");
  testing::age_tree(editor / "User", 72h);
  const std::size_t before = testing::inotify_watches_held();
  auto created = create_live_feed(1);
  ASSERT_TRUE(created);
  ASSERT_TRUE((*created)->watch(editor / "logs"));
  ASSERT_TRUE((*created)->watch(editor));
  EXPECT_EQ(testing::inotify_watches_held() - before, 3U) << "Editor, its logs and today's launch";
}

// A missing root on a path that cannot exist has no folder to watch.
TEST(ChangeFeed, AMissingRootWithNoFolderToWatchCanOnlyBeLookedFor) {
  const TempDir dir;
  write_file(dir.path() / "file", "");
  auto feed = create_change_feed({});
  ASSERT_TRUE(feed);
  EXPECT_FALSE((*feed)->watch_for_appearance({dir.path() / "file" / "root"}));
}

}  // namespace
}  // namespace quorvel::platform
