#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/change_feed.h"

namespace quorvel::testing {

// A change feed that cannot be made, for the reason given: no inotify at all.
platform::ChangeFeedFactory feed_failing_with(std::string reason);

// The real change feed, holding at most `watches` watches: it stands in for a
// full fs.inotify.max_user_watches, or a tree too wide to watch.
platform::ChangeFeedFactory feed_with_watch_limit(std::size_t watches);

// The reason the feed gives when it runs out of watches.
inline constexpr std::string_view kWatchLimitReason = "inotify watch limit reached (fs.inotify.max_user_watches)";

// The line a detector logs, once, when a root falls back to a full look.
std::string no_change_feed_line(std::string_view log_target, const std::filesystem::path& root,
                                std::string_view reason);

// Appends to `file` one byte at a time, more often than the kernel queues
// events between two reads, so that a feed watching it loses events.
void overflow_change_queue(const std::filesystem::path& file);

// Folders nested one in the next until their path is longer than the system
// takes, made through descriptors since the whole path cannot be named.
void make_nested_folders(const std::filesystem::path& top, int levels);

// A fresh folder on tmpfs (/dev/shm), removed with everything in it at the
// end; none where the system has no tmpfs there.
class TmpfsDir {
 public:
  TmpfsDir();
  ~TmpfsDir();
  TmpfsDir(const TmpfsDir&) = delete;
  TmpfsDir& operator=(const TmpfsDir&) = delete;

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  std::optional<std::filesystem::path> path_;
};

}  // namespace quorvel::testing
