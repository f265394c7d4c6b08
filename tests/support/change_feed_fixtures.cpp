/*
 * Builds change-feed factories that fail, cap the number of watches or shorten the look interval,
 * plus helpers that put the kernel and file system into states the detectors must cope with:
 * counting watches, back-dating a tree, overflowing the event queue, nesting folders past the path
 * limit, and running a body on disk and then on tmpfs. Each factory edits its copy of the limits
 * it is handed and passes them to platform::create_change_feed, so a test changes one setting and
 * keeps the rest.
 */
#include "support/change_feed_fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "support/files.h"

namespace quorvel::testing {

namespace fs = std::filesystem;

platform::ChangeFeedFactory feed_failing_with(std::string reason) {
  return
      [reason](const platform::ChangeFeedLimits&) -> std::expected<std::unique_ptr<platform::ChangeFeed>, std::string> {
        // The reason is captured by value, so the factory can be called any number of times and
        // each call fails with the same text.
        return std::unexpected(reason);
      };
}

platform::ChangeFeedFactory feed_with_watch_limit(std::size_t watches) {
  return [watches](platform::ChangeFeedLimits limits) {
    // The limits arrive by value, so only this copy is changed and the caller's watch count stays
    // as it was.
    limits.max_watches = watches;
    return platform::create_change_feed(limits);
  };
}

platform::ChangeFeedFactory feed_looking_every(std::chrono::milliseconds beat) {
  return [beat](platform::ChangeFeedLimits limits) {
    // Only limits with live settings have a look interval to change; other feeds are built
    // unchanged.
    if (limits.live) {
      limits.live->look_every = beat;
    }
    return platform::create_change_feed(limits);
  };
}

std::size_t inotify_watches_held() {
  std::size_t watches = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream info(entry.path());
    for (std::string line; std::getline(info, line);) {
      // Each watch shows as one line with this prefix in an inotify descriptor's fdinfo, so
      // summing over every open descriptor counts all watches of the process.
      watches += line.starts_with("inotify wd:") ? 1 : 0;
    }
  }
  return watches;
}

void age_tree(const fs::path& top, std::chrono::seconds age) {
  // Example: with now at 1000000 seconds since 1970 and an age of 3600s, every entry gets 996400.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch() - age)
          .count();
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    set_modified_time(entry.path(), seconds);
  }
  // The recursive iterator never yields top itself, so it is set separately.
  set_modified_time(top, seconds);
}

std::vector<UnwatchableCase> unwatchable_cases() {
  return {
      {"no inotify", feed_failing_with("inotify instance limit reached"), "inotify instance limit reached"},
      {"watch limit", feed_with_watch_limit(3), kWatchLimitReason},
  };
}

std::string no_change_feed_line(std::string_view log_target, const fs::path& root, std::string_view reason) {
  return "INFO " + std::string(log_target) + ": No change feed for \"" + root.string() +
         "\", looking at all of it every cycle: " + std::string(reason);
}

void overflow_change_queue(const fs::path& file) {
  int queued = 16384;
  // Keeps 16384 when the file cannot be read.
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  // Runs queued + 1 times, one write each, so the events exceed the queue even if none is read in
  // between.
  for (int i = 0; i <= queued; ++i) {
    append_file(file, "x");
  }
}

void make_nested_folders(const fs::path& top, int levels) {
  ASSERT_EQ(::mkdir(top.c_str(), 0700), 0);
  // Each level is made and opened relative to the previous descriptor, so no call ever names the
  // whole long path.
  int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels && folder >= 0; ++i) {
    ASSERT_EQ(::mkdirat(folder, "nested", 0700), 0);
    const int inner = ::openat(folder, "nested", O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = inner;
  }
  ::close(folder);
}

void on_disk_and_tmpfs(const fs::path& disk, const std::function<void(const fs::path& place)>& body) {
  {
    SCOPED_TRACE("disk");
    body(disk);
  }
  constexpr long kTmpfsMagic = 0x01021994;
  struct statfs shm {};
  std::string place = "/dev/shm/quorvel-test-XXXXXX";
  // Without tmpfs at /dev/shm, or when the fresh folder cannot be made, only the disk run happens.
  if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != kTmpfsMagic || ::mkdtemp(place.data()) == nullptr) {
    return;
  }
  SCOPED_TRACE("tmpfs");
  body(place);
  std::error_code ignored;
  fs::remove_all(place, ignored);
}

}  // namespace quorvel::testing
