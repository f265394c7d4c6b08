#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

namespace quorvel::detection {

// Calls `on_file` with every regular file under `root`, in the order the file
// system lists entries, each folder's contents right after the folder. The root
// is depth 0 and followed when it is a link; below it links are never followed
// nor handed on. Folders are descended down to `max_depth`. With `max_entries`
// the walk stops after that many readable entries, counting the root, folders
// and files; an entry that cannot be read is skipped and not counted.
void walk_root_files(const std::filesystem::path& root, std::size_t max_depth, std::optional<std::size_t> max_entries,
                     const std::function<void(const std::filesystem::path&)>& on_file);

}  // namespace quorvel::detection
