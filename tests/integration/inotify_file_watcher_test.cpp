// test-labels: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "platform/file_watcher.h"
#include "support/files.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
using testing::append_file;
using testing::TempDir;
using testing::wait_until;
using testing::write_file;

// Keeps what the watcher's thread delivers.
class Recorder {
 public:
  // The watcher calls this from its own thread, so every touch of events_ and errors_ takes
  // mutex_. A result holding an error is kept apart from the events.
  FileWatchCallback callback() {
    return [this](FileWatchResult result) {
      const std::lock_guard lock(mutex_);
      if (result) {
        events_.push_back(std::move(*result));
      } else {
        errors_.push_back(result.error());
      }
    };
  }

  // An event matches when its kind is equal and its list of paths holds the path. A rename is one
  // event that may carry more than one path.
  bool saw(FileEventKind kind, const fs::path& path) const {
    const std::lock_guard lock(mutex_);
    return std::ranges::any_of(events_, [&](const FileEvent& event) {
      return event.kind == kind && std::ranges::find(event.paths, path) != event.paths.end();
    });
  }
  // Polls saw() through wait_until until the event shows up or the wait gives up.
  bool wait_for(FileEventKind kind, const fs::path& path) const {
    return wait_until([&] { return saw(kind, path); });
  }
  // A file found by scanning a new folder may come as Create or Modify, so either one is accepted.
  bool saw_any(const fs::path& path) const {
    return saw(FileEventKind::Create, path) || saw(FileEventKind::Modify, path);
  }

 private:
  // Mutable so that the const queries can still lock it.
  mutable std::mutex mutex_;
  std::vector<FileEvent> events_;
  std::vector<std::string> errors_;
};

TEST(InotifyFileWatcher, SeesAFileWrittenDeepInsideFoldersMadeAtOnce) {
  const TempDir dir;
  Recorder recorder;
  auto watcher = create_file_watcher(recorder.callback());
  ASSERT_TRUE(watcher) << watcher.error();
  ASSERT_TRUE((*watcher)->watch_recursive(dir.path()));

  // The file is written straight after `mkdir -p`, before the watcher can
  // have watched the new folders: it is found when they are scanned.
  const auto deep = dir.path() / "a/b/c/d";
  // All four folder levels appear at once, faster than the watcher can add a watch for each level
  // before the file inside is written.
  fs::create_directories(deep);
  write_file(deep / "first.jsonl", "{}\n");
  EXPECT_TRUE(wait_until([&] { return recorder.saw_any(deep / "first.jsonl"); }));

  // And the new folders are watched from then on.
  append_file(deep / "first.jsonl", "more\n");
  // A Modify for the deep file shows that the new folders now hold watches of their own.
  EXPECT_TRUE(recorder.wait_for(FileEventKind::Modify, deep / "first.jsonl"));
}

TEST(InotifyFileWatcher, ReportsEachKindAndARenameUnderBothNames) {
  const TempDir dir;
  const TempDir outside;
  Recorder recorder;
  auto watcher = create_file_watcher(recorder.callback());
  ASSERT_TRUE(watcher);
  ASSERT_TRUE((*watcher)->watch_recursive(dir.path()));

  const auto file = dir.path() / "hooks.log";
  write_file(file, "");
  EXPECT_TRUE(recorder.wait_for(FileEventKind::Create, file));
  append_file(file, "line\n");
  EXPECT_TRUE(recorder.wait_for(FileEventKind::Modify, file));
  // A rename is reported as Modify under the old name (423) and under the new one (424).
  fs::rename(file, dir.path() / "hooks.1.log");
  EXPECT_TRUE(recorder.wait_for(FileEventKind::Modify, file));
  EXPECT_TRUE(recorder.wait_for(FileEventKind::Modify, dir.path() / "hooks.1.log"));
  fs::remove(dir.path() / "hooks.1.log");
  EXPECT_TRUE(recorder.wait_for(FileEventKind::Remove, dir.path() / "hooks.1.log"));

  // A folder moved in is reported with what it holds, and watched.
  write_file(outside.path() / "moved/inner/old.jsonl", "x\n");
  // The folder and its file were made outside the watched tree, so no event came for them. Moving
  // them in reports the file already there, and the new folder is watched, as the write at 432
  // shows.
  fs::rename(outside.path() / "moved", dir.path() / "moved");
  EXPECT_TRUE(wait_until([&] { return recorder.saw_any(dir.path() / "moved/inner/old.jsonl"); }));
  write_file(dir.path() / "moved/inner/new.jsonl", "y\n");
  EXPECT_TRUE(wait_until([&] { return recorder.saw_any(dir.path() / "moved/inner/new.jsonl"); }));

  // Moved out again, it is no longer watched under its old path.
  fs::rename(dir.path() / "moved", outside.path() / "back");
  // Moving the folder out is reported as Modify under its old path.
  EXPECT_TRUE(recorder.wait_for(FileEventKind::Modify, dir.path() / "moved"));
  write_file(outside.path() / "back/inner/late.jsonl", "z\n");
  // Written after late.jsonl, so once its Create is seen, any event for late.jsonl would have had
  // the chance to come first. The check at 441 then means something.
  write_file(dir.path() / "marker.log", "");
  EXPECT_TRUE(recorder.wait_for(FileEventKind::Create, dir.path() / "marker.log"));
  EXPECT_FALSE(recorder.saw_any(dir.path() / "moved/inner/late.jsonl"));
}

TEST(InotifyFileWatcher, WatchingWhatIsNoFolderFails) {
  const TempDir dir;
  write_file(dir.path() / "plain.log", "");
  Recorder recorder;
  auto watcher = create_file_watcher(recorder.callback());
  ASSERT_TRUE(watcher);
  const auto missing = (*watcher)->watch_recursive(dir.path() / "absent");
  ASSERT_FALSE(missing);
  // The error is the system's text for the failing errno: ENOENT for a missing path, ENOTDIR at
  // 455 for a plain file.
  EXPECT_EQ(missing.error(), "No such file or directory");
  const auto file = (*watcher)->watch_recursive(dir.path() / "plain.log");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Not a directory");
}

TEST(InotifyFileWatcher, ReleasingItEndsTheCallbacksAndDestroysTheCallback) {
  const TempDir dir;
  // The callback alone owns this int, so alive expires only when the callback object is destroyed.
  auto owned = std::make_shared<int>(0);
  std::weak_ptr<int> alive = owned;
  auto watcher = create_file_watcher([owned = std::move(owned)](const FileWatchResult&) { ++*owned; });
  ASSERT_TRUE(watcher);
  ASSERT_TRUE((*watcher)->watch_recursive(dir.path()));
  write_file(dir.path() / "a.log", "x");
  // Resetting the watcher must destroy the callback before it returns; alive is checked right
  // after, with no wait.
  watcher->reset();
  EXPECT_TRUE(alive.expired());
  write_file(dir.path() / "b.log", "x");  // nobody left to call
}

// While the callback is held up, more events happen than the kernel queues;
// the watcher then scans its trees again, so a folder made meanwhile is watched.
TEST(InotifyFileWatcher, AfterLostEventsItWatchesWhatAppearedMeanwhile) {
  // 16384 is kept as the bound if the kernel's limit cannot be read from /proc.
  int queued = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  const TempDir dir;
  std::mutex hold;
  // The test holds the mutex, so the callback blocks on its first event. Meanwhile the kernel's
  // queue fills from the appends at 488.
  std::unique_lock holding(hold);
  Recorder recorder;
  auto record = recorder.callback();
  auto watcher = create_file_watcher([&hold, record](FileWatchResult result) {
    const std::lock_guard wait_for_test(hold);
    record(std::move(result));
  });
  ASSERT_TRUE(watcher);
  ASSERT_TRUE((*watcher)->watch_recursive(dir.path()));
  write_file(dir.path() / "first.log", "");
  // One append more than the queue limit, so the kernel must drop events.
  for (int i = 0; i <= queued; ++i) {
    append_file(dir.path() / "first.log", "x");
  }
  // Made while events are being lost, so only a new scan after the overflow can put a watch on it.
  fs::create_directories(dir.path() / "late/inner");
  holding.unlock();
  // The overflow is reported as an Other event for the watched root. The Create at 495 then shows
  // that the rescan watched late/inner.
  EXPECT_TRUE(recorder.wait_for(FileEventKind::Other, dir.path()));
  write_file(dir.path() / "late/inner/after.log", "");
  EXPECT_TRUE(recorder.wait_for(FileEventKind::Create, dir.path() / "late/inner/after.log"));
}

}  // namespace
}  // namespace quorvel::platform
