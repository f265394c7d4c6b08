#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory_resource>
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
  // Entries are never removed, so their nodes and keys are cut from large
  // blocks of their own: stored one by one amid a priming walk's temporaries,
  // they would pin most of the heap's pages once those are freed.
  using Map = std::pmr::unordered_map<std::pmr::string, std::uint64_t, PathHash, PathEqual>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // A file whose last look left its last line unread, its line break not
  // written yet: the length the file had then, and since when it has had it.
  struct UnfinishedLine {
    std::uint64_t length = 0;
    std::chrono::steady_clock::time_point since;
  };

  // Both under the one mutex: a look decides on the line and the offset at once.
  struct Table {
    std::pmr::monotonic_buffer_resource blocks;
    Map offsets{&blocks};
    PathMap<UnfinishedLine> unfinished;  // only while a line waits: a few files at most
  };

  // The clock tells how long an unfinished line has stood; tests move it themselves.
  explicit FileOffsets(Clock clock = std::chrono::steady_clock::now);

  // The table itself, locked for as long as the returned lock lives.
  util::Guarded<Table>::Lock lock() const;
  std::chrono::steady_clock::time_point now() const { return clock_(); }

  // Priming: stores the file's current length, replacing any entry. False, and
  // nothing stored, when the length cannot be read.
  bool prime(const std::filesystem::path& path) const;

  // Rescans: stores the current length of a file the map does not hold yet,
  // under one lock; a known file is left alone. True when the file was entered.
  bool enter_if_absent(const std::filesystem::path& path) const;

  std::optional<std::uint64_t> offset(const std::filesystem::path& path) const;

  // Sets the file's offset, entering the file when the map does not hold it.
  static void store(Map& offsets, const std::filesystem::path& path, std::uint64_t offset);

  // The keys' texts, in the map's own order. They are views: keys never
  // change and entries are never removed, so each stays valid while the map
  // lives, and a cycle need not copy every path it follows.
  std::vector<std::string_view> paths() const;

  // The files whose last line waits for its line break. A detector looks at
  // them again though no change is reported, so that a last line that never
  // gets one is judged once it has stood long enough.
  std::vector<std::filesystem::path> unfinished_paths() const;
  bool has_unfinished_lines() const;

 private:
  util::Shared<Table> table_;
  Clock clock_;
};

// A regular file's current length, following links; empty when it cannot be read.
std::optional<std::uint64_t> current_file_length(const std::filesystem::path& path);

}  // namespace quorvel::detection
