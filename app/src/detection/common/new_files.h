#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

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

  // At the rescan: `walk` for each root that needs it, with the look it needs,
  // then `enter` for each file that appeared; then all is forgotten.
  void take(const std::function<void(std::size_t root, RootLook look)>& walk,
            const std::function<void(const std::filesystem::path& path)>& enter);

 private:
  std::vector<std::optional<RootLook>> walks_;
  PathSet appeared_;
};

}  // namespace quorvel::detection
