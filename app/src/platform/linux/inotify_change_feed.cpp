#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include "platform/change_feed.h"
#include "platform/linux/inotify_tree.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// Reads per cycle: a steady stream of events cannot hold a cycle for ever;
// what is left waits for the next one.
constexpr int kMostReads = 1024;

// The tree's events, kept until asked for: each changed path once per root
// that it lies in, within the depth that root is looked at.
class InotifyChangeFeed final : public ChangeFeed {
 public:
  InotifyChangeFeed(std::unique_ptr<InotifyTree> tree, const ChangeFeedLimits& limits)
      : tree_(std::move(tree)), depth_(limits.max_depth.value_or(std::numeric_limits<std::size_t>::max())) {}

  std::expected<void, std::string> watch(const fs::path& root) override {
    auto watched = tree_->watch_root(root);
    if (watched) {
      const auto known = std::ranges::find(roots_, root, &Kept::root);
      if (known == roots_.end()) {
        roots_.emplace_back(root);
      } else {
        known->watched = true;
      }
    }
    return watched;
  }

  std::vector<RootChanges> take_changes() override {
    auto notices = tree_->read_queued(kMostReads);
    if (!notices) {
      for (auto& kept : roots_) {
        fail(kept, notices.error());
      }
    } else {
      for (auto& notice : *notices) {
        take(notice);
      }
    }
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

 private:
  struct Kept {
    explicit Kept(fs::path watched_root) : root(std::move(watched_root)) {}
    fs::path root;
    bool watched = true;
    std::vector<fs::path> paths;
    std::unordered_set<std::string> seen;
    bool lost = false;
    std::optional<std::string> failed;
  };

  static void fail(Kept& kept, const std::string& reason) {
    if (kept.watched) {
      kept.watched = false;
      kept.failed = reason;
    }
  }

  void take(TreeNotice& notice) {
    for (auto& kept : roots_) {
      if (!kept.watched) {
        continue;
      }
      switch (notice.what) {
        case TreeNotice::What::Changed:
          if (notice.path != kept.root && is_below_or_at(notice.path, kept.root) &&
              depth_below(notice.path, kept.root) <= depth_ && kept.seen.insert(notice.path.native()).second) {
            kept.paths.push_back(notice.path);
          }
          break;
        case TreeNotice::What::Lost:
          kept.lost = kept.lost || notice.path == kept.root;
          break;
        case TreeNotice::What::Failed:
          if (notice.path == kept.root) {
            fail(kept, notice.reason);
          }
          break;
      }
    }
  }

  std::unique_ptr<InotifyTree> tree_;
  const std::size_t depth_;
  std::vector<Kept> roots_;
};

}  // namespace

std::expected<std::unique_ptr<ChangeFeed>, std::string> create_change_feed(const ChangeFeedLimits& limits) {
  auto tree = InotifyTree::create(limits);
  if (!tree) {
    return std::unexpected(tree.error());
  }
  return std::make_unique<InotifyChangeFeed>(std::move(*tree), limits);
}

}  // namespace quorvel::platform
