#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "detection/common/file_offsets.h"
#include "detection/common/path_map.h"
#include "detection/common/watched_roots.h"

namespace quorvel::detection {

// What a rescanning detector enters at its next rescan: the files the change
// feed saw appear since the last one, and the roots only a walk can tell about.
class NewFiles {
 public:
  explicit NewFiles(std::size_t roots) : walks_(roots) {}

  // A root's look of this cycle: one looked at whole is walked at the rescan,
  // all of it once it has appeared or lost events, within the walk's limits
  // while it cannot be watched.
  void note(std::size_t root, RootLook look);
  void add(std::filesystem::path path) { appeared_.insert(std::move(path)); }
  // Nothing waits for the next rescan.
  bool empty() const;

  // At the rescan: `walk` for each root that needs it, with the look it needs,
  // then `enter` for each file that appeared; then all is forgotten.
  void take(const std::function<void(std::size_t root, RootLook look)>& walk,
            const std::function<void(const std::filesystem::path& path)>& enter);

 private:
  std::vector<std::optional<RootLook>> walks_;
  PathSet appeared_;
};

// Takes one cycle's parts for a rescanning detector: notes each root's look
// for the next rescan and hands each changed path, with its root, to
// `on_changed`. Returns the roots whose every known file is read this cycle.
std::vector<const std::filesystem::path*> take_cycle_parts(
    const WatchedRoots& watched, std::vector<RootPart> parts, NewFiles& new_files,
    const std::function<void(const std::filesystem::path& root, std::filesystem::path path)>& on_changed);

// Calls `look` for each known file to read this cycle: those that changed,
// every one below a root read whole, and those whose last line waits for its
// line break; then again at once for those whose look left bytes unread
// (`look` says so).
void for_each_file_to_read(const FileOffsets& offsets, const PathSet& changed,
                           const std::vector<const std::filesystem::path*>& read_whole,
                           const std::function<bool(const std::filesystem::path&)>& look);

}  // namespace quorvel::detection
