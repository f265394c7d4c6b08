#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/change_feed.h"

namespace quorvel::testing {

// A change feed that cannot be made, for the reason given: no inotify at all.
platform::ChangeFeedFactory feed_failing_with(std::string reason);

// The real change feed, holding at most `watches` watches: it stands in for a
// full fs.inotify.max_user_watches, or a tree too wide to watch.
platform::ChangeFeedFactory feed_with_watch_limit(std::size_t watches);

// The reason the feed gives when it runs out of watches.
using platform::kWatchLimitReason;

// The real change feed, looking at the session folders it leaves unwatched this
// often instead of the detectors' slow beat.
platform::ChangeFeedFactory feed_looking_every(std::chrono::milliseconds beat);

// The inotify watches this process holds, as the system counts them.
std::size_t inotify_watches_held();

// Gives the folder and everything below it a last-write time `age` ago: a
// session as long past as a test needs, without waiting for it.
void age_tree(const std::filesystem::path& top, std::chrono::seconds age);

// A system on which a root cannot be watched, and the reason the detector logs.
struct UnwatchableCase {
  const char* name;
  platform::ChangeFeedFactory create_feed;
  std::string_view reason;
};

// No inotify at all, and a feed of three watches: a root of four folders or
// more is then too wide to watch.
std::vector<UnwatchableCase> unwatchable_cases();

// The line a detector logs, once, when a root falls back to a full look.
std::string no_change_feed_line(std::string_view log_target, const std::filesystem::path& root,
                                std::string_view reason);

// Appends to `file` one byte at a time, more often than the kernel queues
// events between two reads, so that a feed watching it loses events.
void overflow_change_queue(const std::filesystem::path& file);

// Folders nested one in the next until their path is longer than the system
// takes, made through descriptors since the whole path cannot be named.
void make_nested_folders(const std::filesystem::path& top, int levels);

// Runs `body` with `disk` as the folder for a test's data, then, where the
// system has tmpfs in /dev/shm, with a fresh folder there, removed after.
void on_disk_and_tmpfs(const std::filesystem::path& disk,
                       const std::function<void(const std::filesystem::path& place)>& body);

}  // namespace quorvel::testing
