#include "detection/common/walk.h"

#include <system_error>
#include <vector>

#include "logging/log.h"
#include "logging/targets.h"
#include "util/quoted.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;

class EntryBudget {
 public:
  explicit EntryBudget(std::optional<std::size_t> limit) : left_(limit) {}

  // Counts one entry; false once the limit is used up.
  bool take() {
    if (!left_) {
      return true;
    }
    if (*left_ > 0) {
      --*left_;
    }
    return *left_ > 0;
  }

 private:
  std::optional<std::size_t> left_;
};

// The entry's own type, a link taken as a link. The listing gives it on most
// file systems, which spares a status query per entry; empty when it cannot
// be read.
std::optional<fs::file_type> own_type(const fs::directory_entry& entry) {
  std::error_code error;
  if (entry.is_symlink(error)) {
    return fs::file_type::symlink;
  }
  if (!error && entry.is_directory(error)) {
    return fs::file_type::directory;
  }
  if (!error && entry.is_regular_file(error)) {
    return fs::file_type::regular;
  }
  if (error) {
    return std::nullopt;
  }
  return fs::file_type::unknown;
}

}  // namespace

const std::vector<fs::directory_entry>& FolderListings::of(const fs::path& folder) {
  const auto [listed, first] = listings_.try_emplace(folder);
  if (first) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      listed->second.push_back(*it);
    }
  }
  return listed->second;
}

void walk_root_files(const fs::path& root, std::size_t max_depth, std::optional<std::size_t> max_entries,
                     const std::function<void(const fs::path&)>& on_file, FolderListings* listings) {
  if (max_entries == 0) {
    return;
  }
  std::error_code error;
  const auto root_status = fs::status(root, error);
  if (error) {
    return;
  }
  EntryBudget budget(max_entries);
  const bool more = budget.take();
  if (fs::is_regular_file(root_status)) {
    on_file(root);
    return;
  }
  if (!more || !fs::is_directory(root_status) || max_depth == 0) {
    return;
  }
  FolderListings own_listings;
  FolderListings& folders = listings != nullptr ? *listings : own_listings;
  // One listing per level being walked, with the place reached in it.
  struct Level {
    const std::vector<fs::directory_entry>* entries;
    std::size_t next = 0;
  };
  std::vector<Level> open = {{&folders.of(root)}};
  while (!open.empty()) {
    auto& level = open.back();
    if (level.next == level.entries->size()) {
      open.pop_back();
      continue;
    }
    const fs::directory_entry& entry = (*level.entries)[level.next++];
    const auto type = own_type(entry);
    if (!type) {
      continue;  // vanished or unreadable: not counted
    }
    const bool keep_going = budget.take();
    if (*type == fs::file_type::regular) {
      on_file(entry.path());
    } else if (*type != fs::file_type::directory &&
               logging::enabled(logging::Level::Debug, logging::targets::kDetection)) {
      logging::debug(logging::targets::kDetection, "Passed over {}: not a regular file",
                     util::quoted_path(entry.path()));
    } else if (*type == fs::file_type::directory && open.size() < max_depth && keep_going) {
      open.push_back({&folders.of(entry.path())});
    }
    if (!keep_going) {
      return;
    }
  }
}

}  // namespace quorvel::detection
