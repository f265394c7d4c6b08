#include "detection/common/walk.h"

#include <system_error>
#include <vector>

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

}  // namespace

void walk_root_files(const fs::path& root, std::size_t max_depth, std::optional<std::size_t> max_entries,
                     const std::function<void(const fs::path&)>& on_file) {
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
  // One open listing per level, never more than max_depth at once.
  std::vector<fs::directory_iterator> open;
  open.emplace_back(root, error);
  if (error) {
    return;
  }
  while (!open.empty()) {
    auto& listing = open.back();
    if (listing == fs::directory_iterator()) {
      open.pop_back();
      continue;
    }
    const fs::path path = listing->path();
    listing.increment(error);  // on failure the listing ends, which the check above sees
    const auto status = fs::symlink_status(path, error);
    if (error) {
      continue;  // vanished or unreadable: not counted
    }
    const bool keep_going = budget.take();
    if (fs::is_regular_file(status)) {
      on_file(path);
    } else if (fs::is_directory(status) && open.size() < max_depth && keep_going) {
      fs::directory_iterator inside(path, error);
      if (!error) {
        open.push_back(std::move(inside));
      }
    }
    if (!keep_going) {
      return;
    }
  }
}

}  // namespace quorvel::detection
