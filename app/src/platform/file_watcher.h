#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/change_feed.h"

namespace quorvel::platform {

enum class FileEventKind {
  Any,     // something happened, the system does not say what
  Access,  // opened, read or closed
  Create,
  Modify,  // data, metadata or name; a rename gives one for each name
  Remove,
  Other,  // events were lost and the watched tree named was scanned again
};

struct FileEvent {
  FileEventKind kind = FileEventKind::Any;
  std::vector<std::filesystem::path> paths;
};

// Either an event or the text of what went wrong while watching.
using FileWatchResult = std::expected<FileEvent, std::string>;
using FileWatchCallback = std::function<void(FileWatchResult)>;

// Watches folder trees and calls back on a thread of its own. Releasing the
// watcher ends watching: once it is destroyed the callback is never called
// again and has itself been destroyed. It is not to be released from inside
// its own callback. A wait for a change ends once the callback has been
// given what changed.
class FileWatcher : public ChangeWaitable {
 public:
  // Watches the folder and every folder below it, also those that appear later.
  virtual std::expected<void, std::string> watch_recursive(const std::filesystem::path& folder) = 0;

  // What changed below each watched folder since the last call, also what
  // the callback has not been given yet: a change made before the call is
  // always in the answer. Lost events and trees no longer watched (a limit
  // reached by a later folder, the folder removed) are said here too.
  virtual std::vector<RootChanges> take_changes() = 0;
};

std::expected<std::unique_ptr<FileWatcher>, std::string> create_file_watcher(FileWatchCallback callback);

}  // namespace quorvel::platform
