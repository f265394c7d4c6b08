#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

namespace quorvel::detection {

// Calls `on_entry` with the folder's entries in the order the file system lists
// them. With a limit, the newest `limit` of them by modification time, newest
// first, so that a limit never hides what was written last. A folder that
// cannot be listed gives none; a listing that fails part-way ends there.
void for_each_entry(const std::filesystem::path& folder, std::optional<std::size_t> limit,
                    const std::function<void(const std::filesystem::directory_entry&)>& on_entry);

// The entry's modification time, a link's target's; the oldest time there is
// when it cannot be read, so that such an entry comes last.
std::filesystem::file_time_type modified_time(const std::filesystem::directory_entry& entry);

}  // namespace quorvel::detection
