#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

// Watches follow what is live: history would otherwise take one watch per
// folder it ever made, against a limit the user's editors share.
struct LiveWindow {
  // The level below a root of the folders that each hold one session (or one
  // day of them); the folders above, where new ones appear, are always watched.
  std::size_t session_depth;
  // A session folder in which nothing was written for this long is not
  // watched...
  std::chrono::seconds window;
  // ...but its entries' times and sizes are read this often, and it is watched
  // again once one of them has changed.
  std::chrono::milliseconds look_every;
};

struct ChangeFeedLimits {
  // Levels of entries reported below a root: its folders down to max_depth - 1
  // are watched. None: the whole tree.
  std::optional<std::size_t> max_depth;
  // A cap on the watches this feed holds, below the system's own limit; tests
  // set it to stand in for a full fs.inotify.max_user_watches.
  std::optional<std::size_t> max_watches;
  // None: every folder is watched.
  std::optional<LiveWindow> live;
};

// What changed below one watched root since the feed was last asked.
struct RootChanges {
  std::filesystem::path root;
  // Files and folders created, written, moved or removed, each once, in the
  // order first seen; the entries of a folder that appeared are among them.
  // As text, made a path one at a time where looked at: a burst of thousands
  // of paths deep in a tree would otherwise hold a list of names for each.
  std::vector<std::string> paths;
  // Events were lost (the kernel's queue overflowed): the tree is watched
  // again, but only a look at all of it can find what changed.
  bool lost = false;
  // The tree is no longer watched, for this reason (a limit reached, the root
  // removed); none of its watches are kept.
  std::optional<std::string> failed;
};

// What a worker that looks only at what changed sleeps on between looks.
class ChangeWaitable {
 public:
  virtual ~ChangeWaitable() = default;

  // Until the next call, also watches for each of these paths, which do not
  // exist yet, to appear: in the nearest folder above it that exists, for
  // the name that leads down to it. False when that folder cannot be watched
  // (none exists, a limit, a network file system): only a look finds it then.
  virtual bool watch_for_appearance(const std::vector<std::filesystem::path>& missing) = 0;

  // Sleeps until a watched tree has changes to take, a path watched for may
  // have appeared, wake() is called, or `timeout` has passed (none: no limit);
  // false when only the timeout ended it. It does not take the changes.
  virtual bool wait_for_change(std::optional<std::chrono::milliseconds> timeout) = 0;

  // Ends the wait under way at once, or else the next one; from any thread.
  virtual void wake() = 0;
};

// Watches folder trees and keeps what changed until asked. It has no thread:
// the kernel queues the events, and take_changes reads them without waiting,
// so a change made before the call is always in its answer.
class ChangeFeed : public ChangeWaitable {
 public:
  // Watches the folder (followed when it is a link) and the folders below it
  // (never through a link), also those that appear later. On failure nothing
  // of the tree is watched; the text says why.
  virtual std::expected<void, std::string> watch(const std::filesystem::path& root) = 0;

  // The changes of every watched root that has any, in the order the roots
  // were watched.
  virtual std::vector<RootChanges> take_changes() = 0;
};

// The reasons a feed gives when the system's limit of inotify instances or of
// watches has run out.
inline constexpr std::string_view kInstanceLimitReason =
    "inotify instance limit reached (fs.inotify.max_user_instances)";
inline constexpr std::string_view kWatchLimitReason = "inotify watch limit reached (fs.inotify.max_user_watches)";

// For a failure that one of those limits caused: the limit, its value now and
// the line that raises it, worth a warning; none for any other reason.
std::optional<std::string> system_limit_note(std::string_view reason);

// Every feed shares the program's one inotify instance.
using ChangeFeedFactory =
    std::function<std::expected<std::unique_ptr<ChangeFeed>, std::string>(const ChangeFeedLimits&)>;

std::expected<std::unique_ptr<ChangeFeed>, std::string> create_change_feed(const ChangeFeedLimits& limits);

}  // namespace quorvel::platform
