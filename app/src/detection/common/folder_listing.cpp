/*
 * Lists a folder's entries, either as the file system yields them or, with a limit, sorted newest
 * first by modification time and cut to that many.
 */
#include "detection/common/folder_listing.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

namespace quorvel::detection {

void for_each_entry(const std::filesystem::path& folder, std::optional<std::size_t> limit,
                    const std::function<void(const std::filesystem::directory_entry&)>& on_entry) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (!limit) {
    // An error on opening or on any step ends the walk quietly; entries already handed over stay
    // handed over.
    for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
      on_entry(*it);
    }
    return;
  }
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::directory_entry>> entries;
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
    // The whole listing is gathered before sorting, so the newest entries are found however many
    // there are.
    entries.emplace_back(modified_time(*it), *it);
  }
  // Ten entries with a limit of 3 give the three newest; a limit of 0 gives none.
  const auto taken = std::min(*limit, entries.size());
  // Entries of the same time keep the order they were listed in.
  std::ranges::stable_sort(entries, std::ranges::greater(), [](const auto& entry) { return entry.first; });
  for (std::size_t i = 0; i < taken; ++i) {
    on_entry(entries[i].second);
  }
}

std::filesystem::file_time_type modified_time(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  const auto time = entry.last_write_time(error);
  // An unreadable time becomes the minimum, which the newest-first sort puts last.
  return error ? std::filesystem::file_time_type::min() : time;
}

}  // namespace quorvel::detection
