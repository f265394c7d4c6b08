#include "platform/linux/change_collector.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/linux/inotify_tree.h"

namespace quorvel::platform {
namespace {

// Paths kept per root at most: past that a look at everything is cheaper than
// the list, and memory stays bounded when nobody asks for a while.
constexpr std::size_t kMostPaths = 10000;

}  // namespace

ChangeCollector::ChangeCollector(std::optional<std::size_t> max_depth)
    : depth_(max_depth.value_or(std::numeric_limits<std::size_t>::max())) {}

void ChangeCollector::watching(const std::filesystem::path& root) {
  const auto known = std::ranges::find(roots_, root, &Kept::root);
  if (known == roots_.end()) {
    roots_.emplace_back(root);
  } else {
    known->watched = true;
  }
}

void ChangeCollector::fail(Kept& kept, const std::string& reason) {
  if (kept.watched) {
    kept.watched = false;
    kept.failed = reason;
  }
}

// Only a look at everything can tell what changed: the list is of no use.
void ChangeCollector::lose(Kept& kept) {
  kept.lost = true;
  kept.paths = {};
  kept.seen = {};
}

void ChangeCollector::fail_all(const std::string& reason) {
  for (auto& kept : roots_) {
    fail(kept, reason);
  }
}

void ChangeCollector::add(const TreeNotice& notice) {
  for (auto& kept : roots_) {
    if (!kept.watched) {
      continue;
    }
    switch (notice.what) {
      case TreeNotice::What::Changed:
        if (kept.lost || notice.path == kept.root.native() || !is_below_or_at(notice.path, kept.root.native()) ||
            depth_below(notice.path, kept.root.native()) > depth_ || !kept.seen.insert(notice.path).second) {
          break;
        }
        kept.paths.push_back(notice.path);
        if (kept.paths.size() > kMostPaths) {
          lose(kept);
        }
        break;
      case TreeNotice::What::Lost:
        if (notice.path == kept.root.native()) {
          lose(kept);
        }
        break;
      case TreeNotice::What::Failed:
        if (notice.path == kept.root.native()) {
          fail(kept, notice.reason);
        }
        break;
    }
  }
}

std::vector<RootChanges> ChangeCollector::take() {
  std::vector<RootChanges> changes;
  for (auto& kept : roots_) {
    if (kept.paths.empty() && !kept.lost && !kept.failed) {
      continue;
    }
    changes.push_back({kept.root, std::exchange(kept.paths, {}), std::exchange(kept.lost, false),
                       std::exchange(kept.failed, std::nullopt)});
    kept.seen = {};  // a burst's memory is not kept
  }
  return changes;
}

}  // namespace quorvel::platform
