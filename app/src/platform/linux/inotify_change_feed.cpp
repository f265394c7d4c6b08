#include <utility>

#include "platform/change_feed.h"
#include "platform/linux/inotify_tree.h"

namespace quorvel::platform {
namespace {

// The tree's events, kept until asked for.
class InotifyChangeFeed final : public ChangeFeed {
 public:
  explicit InotifyChangeFeed(std::unique_ptr<InotifyTree> tree) : tree_(std::move(tree)) {}

  std::expected<void, std::string> watch(const std::filesystem::path& root) override { return tree_->watch_root(root); }

  std::vector<RootChanges> take_changes() override { return tree_->take_changes(); }

 private:
  std::unique_ptr<InotifyTree> tree_;
};

}  // namespace

std::expected<std::unique_ptr<ChangeFeed>, std::string> create_change_feed(const ChangeFeedLimits& limits) {
  auto tree = InotifyTree::create(limits);
  if (!tree) {
    return std::unexpected(tree.error());
  }
  return std::make_unique<InotifyChangeFeed>(std::move(*tree));
}

}  // namespace quorvel::platform
