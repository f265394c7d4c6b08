#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "detection/common/path_map.h"

namespace quorvel::detection {

// The folder listings of one cycle's walks, kept so that a folder that two of
// the cycle's roots reach is listed once and seen alike by both walks.
class FolderListings {
 public:
  // The folder's entries in the order the file system lists them, listed at
  // the first ask: those read before a failure, none when it cannot be listed.
  const std::vector<std::filesystem::directory_entry>& of(const std::filesystem::path& folder);

 private:
  PathMap<std::vector<std::filesystem::directory_entry>> listings_;
};

// Calls `on_file` with every regular file under `root`, in the order the file
// system lists entries, each folder's contents right after the folder. The root
// is depth 0 and followed when it is a link; below it links are never followed
// nor handed on. Folders are descended down to `max_depth`. With `max_entries`
// the walk stops after that many readable entries, counting the root, folders
// and files, and meets them newest first by modification time across all the
// folders it has listed, so that the limit leaves out the oldest; an entry
// that cannot be read is skipped and not counted. Folders are listed through
// `listings` when given, else afresh.
void walk_root_files(const std::filesystem::path& root, std::size_t max_depth, std::optional<std::size_t> max_entries,
                     const std::function<void(const std::filesystem::path&)>& on_file,
                     FolderListings* listings = nullptr);

}  // namespace quorvel::detection
