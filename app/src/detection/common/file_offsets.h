#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "detection/common/path_map.h"
#include "util/guarded.h"

namespace quorvel::detection {

// How many bytes of each file a detector has consumed. Copies share one map
// behind one plain blocking mutex; entries are never removed.
class FileOffsets {
 public:
  using Map = PathMap<std::uint64_t>;

  FileOffsets();

  // The map itself, locked for as long as the returned lock lives.
  util::Guarded<Map>::Lock lock() const;

  // Priming: stores the file's current length, replacing any entry. False, and
  // nothing stored, when the length cannot be read.
  bool prime(const std::filesystem::path& path) const;

  // Rescans: stores the current length of a file the map does not hold yet,
  // under one lock; a known file is left alone. True when the file was entered.
  bool enter_if_absent(const std::filesystem::path& path) const;

  std::optional<std::uint64_t> offset(const std::filesystem::path& path) const;

  // The keys' texts, in the map's own order. They are views: keys never
  // change and entries are never removed, so each stays valid while the map
  // lives, and a cycle need not copy every path it follows.
  std::vector<std::string_view> paths() const;

 private:
  util::Shared<Map> map_;
};

// A regular file's current length, following links; empty when it cannot be read.
std::optional<std::uint64_t> current_file_length(const std::filesystem::path& path);

}  // namespace quorvel::detection
