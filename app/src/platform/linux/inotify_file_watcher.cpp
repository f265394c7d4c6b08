/*
 * Delivers a watched tree's changes to a callback, from a thread of the watcher's own, while still
 * answering the change feed's calls to take, wait and wake. The thread polls the shared inotify
 * descriptor and an eventfd together, and a write to the eventfd from the destructor ends it. On
 * each readable turn it reads the queue once, turns every notice into a file event or an error for
 * the callback, and wakes the waiter, so a caller blocked in wait_for_change returns.
 * create_file_watcher builds the tree, the eventfd and the waiter, and only then starts the
 * thread.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/file_watcher.h"
#include "platform/linux/change_waiter.h"
#include "platform/linux/inotify_tree.h"
#include "platform/thread_name.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// The tree's events, delivered as they come on a thread of the watcher's own.
class InotifyFileWatcher final : public FileWatcher {
 public:
  InotifyFileWatcher(std::unique_ptr<InotifyTree> tree, int wake_fd, std::unique_ptr<ChangeWaiter> waiter,
                     FileWatchCallback callback)
      : tree_(std::move(tree)), wake_fd_(wake_fd), waiter_(std::move(waiter)), callback_(std::move(callback)) {}

  // Must not run on the watcher's own thread, i.e. not from its callback.
  ~InotifyFileWatcher() override {
    // An eventfd takes 8-byte writes, and any nonzero count leaves it readable; run() sees that
    // and returns, so the join below can finish.
    const std::uint64_t one = 1;
    static_cast<void>(::write(wake_fd_, &one, sizeof one));
    // Not joinable when start() threw in create_file_watcher: the watcher is destroyed there with
    // no thread to end.
    if (thread_.joinable()) {
      thread_.join();
    }
    ::close(wake_fd_);
  }

  void start() {
    thread_ = std::thread([this] {
      set_current_thread_name("file-watcher");
      run();
    });
  }

  std::expected<void, std::string> watch_recursive(const fs::path& folder) override {
    return tree_->watch_root(folder);
  }

  std::vector<RootChanges> take_changes() override { return tree_->take_changes(); }

  bool watch_for_appearance(const std::vector<fs::path>& missing) override {
    const bool watchable = tree_->watch_for_appearance(missing);
    if (tree_->take_arrival()) {
      waiter_->wake();  // it appeared before it was watched for
    }
    return watchable;
  }
  bool wait_for_change(std::optional<std::chrono::milliseconds> timeout) override { return waiter_->wait(timeout); }
  void wake() override { waiter_->wake(); }

 private:
  void deliver(TreeNotice& notice) {
    switch (notice.what) {
      case TreeNotice::What::Changed:
        callback_(FileEvent{notice.kind, {fs::path(std::move(notice.path))}});
        return;
      case TreeNotice::What::Lost:
        callback_(FileEvent{FileEventKind::Other, {fs::path(std::move(notice.path))}});
        return;
      case TreeNotice::What::Failed:
        callback_(std::unexpected(notice.path + ": " + notice.reason));
        return;
    }
  }

  void run() {
    // Slot 0 is the tree's shared descriptor and slot 1 the wake eventfd; a timeout of -1 sleeps
    // until one of them is ready.
    std::array<pollfd, 2> waiting{{{tree_->descriptor(), POLLIN, 0}, {wake_fd_, POLLIN, 0}}};
    for (;;) {
      if (::poll(waiting.data(), waiting.size(), -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        callback_(std::unexpected(std::system_category().message(errno)));
        return;
      }
      // Checked before the events, so a stopping watcher returns even with events still queued;
      // the eventfd is never drained, so it stays readable once written.
      if (waiting[1].revents != 0) {
        return;
      }
      // Ready without POLLIN means an error or hangup on the descriptor, which a read would not
      // clear, so the loop ends rather than spin.
      if ((waiting[0].revents & POLLIN) == 0) {
        callback_(std::unexpected(std::string("inotify descriptor failed")));
        return;
      }
      // One read per wake, as the events come.
      auto notices = tree_->read_queued(1);
      if (!notices) {
        callback_(std::unexpected(notices.error()));
        return;
      }
      // Called without any lock of ours held.
      for (auto& notice : *notices) {
        deliver(notice);
      }
      if (!notices->empty() || tree_->take_arrival()) {
        waiter_->wake();
      }
    }
  }

  std::unique_ptr<InotifyTree> tree_;
  const int wake_fd_;                     // ends the watcher's thread
  std::unique_ptr<ChangeWaiter> waiter_;  // woken by that thread once it has delivered changes
  FileWatchCallback callback_;
  std::thread thread_;
};

}  // namespace

std::expected<std::unique_ptr<FileWatcher>, std::string> create_file_watcher(FileWatchCallback callback) {
  auto tree = InotifyTree::create({});
  if (!tree) {
    return std::unexpected(tree.error());
  }
  // Close-on-exec keeps the descriptor out of child processes, and it is closed by hand on every
  // later failure path.
  const int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    return std::unexpected(std::system_category().message(errno));
  }
  // This watcher's own thread polls the descriptor, so the waiter is given -1 and a read step that
  // always reports true.
  auto waiter = ChangeWaiter::create(-1, [] { return true; });
  if (!waiter) {
    ::close(wake_fd);
    return std::unexpected(waiter.error());
  }
  auto watcher =
      std::make_unique<InotifyFileWatcher>(std::move(*tree), wake_fd, std::move(*waiter), std::move(callback));
  // Making the thread can throw std::system_error; the watcher is then destroyed on return, which
  // writes to and closes the eventfd.
  try {
    watcher->start();
  } catch (const std::system_error& failure) {
    return std::unexpected(std::string(failure.what()));
  }
  return watcher;
}

}  // namespace quorvel::platform
