#include <algorithm>
#include <utility>

#include "platform/change_feed.h"
#include "platform/linux/change_waiter.h"
#include "platform/linux/inotify_tree.h"

namespace quorvel::platform {
namespace {

// The tree's events, kept until asked for, and a sleep until the next ones.
class InotifyChangeFeed final : public ChangeFeed {
 public:
  static std::expected<std::unique_ptr<ChangeFeed>, std::string> create(const ChangeFeedLimits& limits) {
    std::unique_ptr<InotifyChangeFeed> feed(new InotifyChangeFeed());
    // No event reaches the tree before its first watch, made after this.
    auto tree = InotifyTree::create(limits, [waking = feed.get()] { waking->waiter_->wake(); });
    if (!tree) {
      return std::unexpected(tree.error());
    }
    // The waiter reads the shared descriptor when it is readable; what it
    // reads for other feeds wakes them. Events of no watched path (a name
    // beside a missing root) leave it asleep.
    auto waiter = ChangeWaiter::create((*tree)->descriptor(),
                                       [reading = tree->get()] { return reading->read_queued(kMostReadsPerTaking); });
    if (!waiter) {
      return std::unexpected(waiter.error());
    }
    feed->waiter_ = std::move(*waiter);
    feed->tree_ = std::move(*tree);
    return feed;
  }

  std::expected<void, std::string> watch(const std::filesystem::path& root) override { return tree_->watch_root(root); }

  std::vector<RootChanges> take_changes() override { return tree_->take_changes(); }

  bool watch_for_appearance(const std::vector<std::filesystem::path>& missing) override {
    return tree_->watch_for_appearance(missing);
  }

  // The session folders left unwatched are looked at on their beat while
  // the worker sleeps, so an old session written again wakes it too.
  bool wait_for_change(std::optional<std::chrono::milliseconds> timeout) override {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout.value_or(std::chrono::milliseconds{0});
    for (;;) {
      if (tree_->take_arrival()) {
        return true;
      }
      auto limit = tree_->until_next_look();
      if (timeout) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        limit = std::max(std::min(limit.value_or(left), left), std::chrono::milliseconds{0});
      }
      if (waiter_->wait(limit) || tree_->look_if_due()) {
        return true;
      }
      if (timeout && Clock::now() >= deadline) {
        return false;
      }
    }
  }

  void wake() override { waiter_->wake(); }

 private:
  InotifyChangeFeed() = default;

  // The tree goes first: once it has left the instance, nobody wakes the waiter.
  std::unique_ptr<ChangeWaiter> waiter_;
  std::unique_ptr<InotifyTree> tree_;
};

}  // namespace

std::expected<std::unique_ptr<ChangeFeed>, std::string> create_change_feed(const ChangeFeedLimits& limits) {
  return InotifyChangeFeed::create(limits);
}

}  // namespace quorvel::platform
