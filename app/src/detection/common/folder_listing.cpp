#include "detection/common/folder_listing.h"

#include <system_error>

namespace quorvel::detection {

void for_each_entry(const std::filesystem::path& folder, std::optional<std::size_t> limit,
                    const std::function<void(const std::filesystem::directory_entry&)>& on_entry) {
  std::error_code error;
  std::size_t taken = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end && (!limit || taken < *limit);
       it.increment(error), ++taken) {
    on_entry(*it);
  }
}

}  // namespace quorvel::detection
