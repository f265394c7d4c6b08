#include "detection/common/walk.h"

#include <queue>
#include <system_error>
#include <vector>

#include "detection/common/folder_listing.h"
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

namespace {

// Hands on a regular file; true when the entry is a folder, to be descended
// into when the depth allows.
bool hand_on(const fs::directory_entry& entry, fs::file_type type,
             const std::function<void(const fs::path&)>& on_file) {
  if (type == fs::file_type::regular) {
    on_file(entry.path());
    return false;
  }
  if (type != fs::file_type::directory) {
    if (logging::enabled(logging::Level::Debug, logging::targets::kDetection)) {
      logging::debug(logging::targets::kDetection, "Passed over {}: not a regular file",
                     util::quoted_path(entry.path()));
    }
    return false;
  }
  return true;
}

// Depth first, in the order the file system lists entries: without a limit
// every entry is met anyway, and this costs no more than the listings.
void walk_in_listing_order(const fs::path& root, std::size_t max_depth, FolderListings& folders,
                           const std::function<void(const fs::path&)>& on_file) {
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
    if (hand_on(entry, *type, on_file) && open.size() < max_depth) {
      open.push_back({&folders.of(entry.path())});
    }
  }
}

// Newest first by modification time across every folder listed so far: the
// limit stops the walk before the oldest entries, never before today's. A
// folder's time moves when an entry is made in it, so a new session's folder
// comes before the folders of old ones.
void walk_newest_first(const fs::path& root, std::size_t max_depth, EntryBudget budget, FolderListings& folders,
                       const std::function<void(const fs::path&)>& on_file) {
  struct Waiting {
    fs::file_time_type modified;
    std::size_t met;  // of one time, the entry listed first comes first
    std::size_t depth;
    const fs::directory_entry* entry;  // listings stay put while the walk lasts
  };
  const auto later_in_walk = [](const Waiting& left, const Waiting& right) {
    return left.modified != right.modified ? left.modified < right.modified : left.met > right.met;
  };
  std::priority_queue<Waiting, std::vector<Waiting>, decltype(later_in_walk)> waiting(later_in_walk);
  std::size_t met = 0;
  const auto list = [&](const fs::path& folder, std::size_t depth) {
    for (const auto& entry : folders.of(folder)) {
      waiting.push({modified_time(entry), met++, depth, &entry});
    }
  };
  list(root, 1);
  while (!waiting.empty()) {
    const Waiting next = waiting.top();
    waiting.pop();
    const auto type = own_type(*next.entry);
    if (!type) {
      continue;  // vanished or unreadable: not counted
    }
    const bool keep_going = budget.take();
    if (hand_on(*next.entry, *type, on_file) && next.depth < max_depth && keep_going) {
      list(next.entry->path(), next.depth + 1);
    }
    if (!keep_going) {
      return;
    }
  }
}

}  // namespace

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
  if (max_entries) {
    walk_newest_first(root, max_depth, budget, folders, on_file);
  } else {
    walk_in_listing_order(root, max_depth, folders, on_file);
  }
}

}  // namespace quorvel::detection
