#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/file_watcher.h"
#include "platform/thread_name.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool is_limit_error(int error) { return error == ENOSPC || error == ENOMEM; }

std::string watch_error_text(int error) {
  if (error == ENOSPC) {
    return "inotify watch limit reached (fs.inotify.max_user_watches)";
  }
  return std::system_category().message(error);
}

bool is_below_or_at(const fs::path& path, const fs::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// Which way a folder joins the watch: a root given by the caller, or a folder
// that appeared later inside a watched tree.
enum class Arrival { Root, Later };

class InotifyFileWatcher final : public FileWatcher {
 public:
  InotifyFileWatcher(int inotify_fd, int wake_fd, FileWatchCallback callback)
      : inotify_fd_(inotify_fd), wake_fd_(wake_fd), callback_(std::move(callback)) {}

  // Must not run on the watcher's own thread, i.e. not from its callback.
  ~InotifyFileWatcher() override {
    const std::uint64_t one = 1;
    static_cast<void>(::write(wake_fd_, &one, sizeof one));
    if (thread_.joinable()) {
      thread_.join();
    }
    ::close(wake_fd_);
    ::close(inotify_fd_);
  }

  void start() {
    thread_ = std::thread([this] {
      set_current_thread_name("file-watcher");
      run();
    });
  }

  std::expected<void, std::string> watch_recursive(const fs::path& folder) override {
    auto watched = watch_tree(folder, Arrival::Root, nullptr);
    if (watched) {
      const std::lock_guard lock(mutex_);
      roots_.push_back(folder);
    }
    return watched;
  }

 private:
  // Watches `top` and every real folder below it (links are not followed below
  // the top). Each folder is watched before it is listed, so an entry made while
  // listing is either listed or reported. With `found`, everything already
  // inside is reported as created: `mkdir -p` only tells about its top folder.
  std::expected<void, std::string> watch_tree(const fs::path& top, Arrival arrival,
                                              std::vector<FileWatchResult>* found) {
    std::vector<fs::path> pending{top};
    for (bool is_top = true; !pending.empty(); is_top = false) {
      const fs::path folder = std::move(pending.back());
      pending.pop_back();
      const bool follow = is_top && arrival == Arrival::Root;
      if (const int error = add_watch(folder, follow); error != 0) {
        // A root that cannot be watched is the caller's error; below it, a
        // folder that vanished or cannot be read is passed over, but the
        // system's limits stop the tree.
        if ((is_top && arrival == Arrival::Root) || is_limit_error(error)) {
          return std::unexpected(watch_error_text(error));
        }
        continue;
      }
      list_folder(folder, follow, pending, found);
    }
    return {};
  }

  // The watch and its path are entered under one lock, so the watcher's thread
  // never meets an event of a watch it does not know yet. 0 or the errno.
  int add_watch(const fs::path& folder, bool follow) {
    const std::lock_guard lock(mutex_);
    const int watch = ::inotify_add_watch(inotify_fd_, folder.c_str(), kFolderEvents | (follow ? 0 : IN_DONT_FOLLOW));
    if (watch < 0) {
      return errno;
    }
    folders_.insert_or_assign(watch, folder);
    return 0;
  }

  static void list_folder(const fs::path& folder, bool follow, std::vector<fs::path>& pending,
                          std::vector<FileWatchResult>* found) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (descriptor < 0) {
      return;
    }
    DIR* listing = ::fdopendir(descriptor);
    if (listing == nullptr) {
      ::close(descriptor);
      return;
    }
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") {
        continue;
      }
      fs::path child = folder / name;
      bool is_folder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat status {};
        is_folder = ::lstat(child.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
      }
      if (found != nullptr) {
        found->push_back(FileEvent{FileEventKind::Create, {child}});
      }
      if (is_folder) {
        pending.push_back(std::move(child));
      }
    }
    ::closedir(listing);
  }

  void forget_tree(const fs::path& top) {
    const std::lock_guard lock(mutex_);
    std::erase_if(folders_, [&](const auto& entry) {
      if (!is_below_or_at(entry.second, top)) {
        return false;
      }
      ::inotify_rm_watch(inotify_fd_, entry.first);
      return true;
    });
  }

  void watch_new_folder(const fs::path& folder, std::vector<FileWatchResult>& results) {
    auto watched = watch_tree(folder, Arrival::Later, &results);
    if (!watched) {
      results.emplace_back(std::unexpected(watched.error()));
    }
  }

  // Events were lost: watch again whatever appeared meanwhile and say so.
  void rescan(std::vector<FileWatchResult>& results) {
    std::vector<fs::path> roots;
    {
      const std::lock_guard lock(mutex_);
      roots = roots_;
    }
    for (const auto& root : roots) {
      auto watched = watch_tree(root, Arrival::Root, nullptr);
      if (!watched) {
        results.emplace_back(std::unexpected(watched.error()));
      }
    }
    results.emplace_back(FileEvent{FileEventKind::Other, roots});
  }

  void handle(const inotify_event& event, std::vector<FileWatchResult>& results) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      rescan(results);
      return;
    }
    fs::path folder;
    {
      const std::lock_guard lock(mutex_);
      const auto found = folders_.find(event.wd);
      if (found == folders_.end()) {
        return;  // a watch already forgotten
      }
      folder = found->second;
      if ((event.mask & IN_IGNORED) != 0) {
        folders_.erase(found);
        return;
      }
    }
    const fs::path path = event.len > 0 ? folder / std::string_view(event.name) : folder;
    const bool is_folder = (event.mask & IN_ISDIR) != 0;
    const auto report = [&](FileEventKind kind, const fs::path& affected) {
      results.emplace_back(FileEvent{kind, {affected}});
    };
    if ((event.mask & IN_CREATE) != 0) {
      report(FileEventKind::Create, path);
      if (is_folder) {
        watch_new_folder(path, results);
      }
    }
    if ((event.mask & IN_MOVED_FROM) != 0) {
      report(FileEventKind::Modify, path);
      if (is_folder) {
        forget_tree(path);
      }
    }
    if ((event.mask & IN_MOVED_TO) != 0) {
      report(FileEventKind::Modify, path);
      if (is_folder) {
        watch_new_folder(path, results);
      }
    }
    if ((event.mask & (IN_MODIFY | IN_ATTRIB)) != 0) {
      report(FileEventKind::Modify, path);
    }
    if ((event.mask & IN_CLOSE_WRITE) != 0) {
      report(FileEventKind::Access, path);
    }
    if ((event.mask & IN_DELETE) != 0) {
      report(FileEventKind::Remove, path);
    }
    if ((event.mask & IN_DELETE_SELF) != 0) {
      report(FileEventKind::Remove, folder);
    }
    if ((event.mask & IN_MOVE_SELF) != 0) {
      // A watched folder moved away under its old path: its tree is gone from here.
      report(FileEventKind::Modify, folder);
      forget_tree(folder);
    }
  }

  void run() {
    std::array<pollfd, 2> waiting{{{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}}};
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    std::vector<FileWatchResult> results;
    for (;;) {
      if (::poll(waiting.data(), waiting.size(), -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        callback_(std::unexpected(std::system_category().message(errno)));
        return;
      }
      if (waiting[1].revents != 0) {
        return;
      }
      if ((waiting[0].revents & POLLIN) == 0) {
        callback_(std::unexpected(std::string("inotify descriptor failed")));
        return;
      }
      const ssize_t got = ::read(inotify_fd_, buffer.data(), buffer.size());
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) {
          continue;
        }
        callback_(std::unexpected(std::system_category().message(errno)));
        return;
      }
      results.clear();
      for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        handle(*event, results);
        at += sizeof(inotify_event) + event->len;
      }
      // Called without any lock of ours held.
      for (auto& result : results) {
        callback_(std::move(result));
      }
    }
  }

  const int inotify_fd_;
  const int wake_fd_;
  FileWatchCallback callback_;
  std::mutex mutex_;
  std::unordered_map<int, fs::path> folders_;  // by watch descriptor
  std::vector<fs::path> roots_;
  std::thread thread_;
};

}  // namespace

std::expected<std::unique_ptr<FileWatcher>, std::string> create_file_watcher(FileWatchCallback callback) {
  const int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) {
    if (errno == EMFILE) {
      return std::unexpected("inotify instance limit reached (fs.inotify.max_user_instances)");
    }
    return std::unexpected(std::system_category().message(errno));
  }
  const int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    const std::string error = std::system_category().message(errno);
    ::close(inotify_fd);
    return std::unexpected(error);
  }
  auto watcher = std::make_unique<InotifyFileWatcher>(inotify_fd, wake_fd, std::move(callback));
  try {
    watcher->start();
  } catch (const std::system_error& failure) {
    return std::unexpected(std::string(failure.what()));
  }
  return watcher;
}

}  // namespace quorvel::platform
