#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

namespace quorvel::detection {

// Calls `on_entry` with the folder's entries in the order the file system lists
// them, the first `limit` of them when a limit is given. A folder that cannot
// be listed gives none; a listing that fails part-way ends there.
void for_each_entry(const std::filesystem::path& folder, std::optional<std::size_t> limit,
                    const std::function<void(const std::filesystem::directory_entry&)>& on_entry);

}  // namespace quorvel::detection
