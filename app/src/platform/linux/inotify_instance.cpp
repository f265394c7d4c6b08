/*
 * Keeps one inotify descriptor for the process and shares its watches among users. shared() makes
 * it on first call and keeps only a weak reference, so it closes when the last holder lets go.
 * add_watch and release record, per watch descriptor, which users need it, and remove the kernel
 * watch only when that list empties. read_queued reads into a 16 KiB buffer, routes each event to
 * the users of its watch, or to all users on queue overflow, and calls each user's handle once per
 * read. read_mutex_ is always taken before users_mutex_.
 */
#include "platform/linux/inotify_instance.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/linux/inotify_limits.h"

namespace quorvel::platform {

std::expected<std::shared_ptr<InotifyInstance>, std::string> InotifyInstance::shared() {
  static std::mutex mutex;
  // Held weakly, so a fresh descriptor is made once every holder has gone; the mutex keeps two
  // first calls from making two.
  static std::weak_ptr<InotifyInstance> current;
  const std::lock_guard lock(mutex);
  if (auto kept = current.lock()) {
    return kept;
  }
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(inotify_error_text(errno));
  }
  std::shared_ptr<InotifyInstance> made(new InotifyInstance(fd));
  current = made;
  return made;
}

InotifyInstance::InotifyInstance(int fd) : fd_(fd), buffer_(std::make_unique<std::array<char, 16 * 1024>>()) {}

InotifyInstance::~InotifyInstance() { ::close(fd_); }

void InotifyInstance::join(InotifyUser& user) {
  if (std::ranges::find(users_, &user) == users_.end()) {
    users_.push_back(&user);
  }
}

std::expected<int, int> InotifyInstance::add_watch(InotifyUser& user, const std::filesystem::path& folder,
                                                   std::uint32_t mask) {
  // Held across the call: a release by another user in between would take
  // away the watch the kernel has just handed back.
  const std::lock_guard lock(users_mutex_);
  // IN_MASK_ADD merges this mask with what other users asked for on the same folder instead of
  // replacing it, and a folder watched already gets its old descriptor back.
  const int watch = ::inotify_add_watch(fd_, folder.c_str(), mask | IN_MASK_ADD);
  if (watch < 0) {
    return std::unexpected(errno);
  }
  join(user);
  auto& users = watch_users_[watch];
  if (std::ranges::find(users, &user) == users.end()) {
    users.push_back(&user);
  }
  return watch;
}

void InotifyInstance::release(InotifyUser& user, int watch) {
  const std::lock_guard lock(users_mutex_);
  const auto found = watch_users_.find(watch);
  if (found == watch_users_.end()) {
    return;
  }
  std::erase(found->second, &user);
  // Two trees on watch 5: the first release leaves one user and keeps the kernel watch; the second
  // empties the list and removes both the watch and its entry.
  if (found->second.empty()) {
    ::inotify_rm_watch(fd_, watch);
    watch_users_.erase(found);
  }
}

void InotifyInstance::leave(InotifyUser& user) {
  // Not while its events are being handed out.
  const std::lock_guard reading(read_mutex_);
  const std::lock_guard lock(users_mutex_);
  std::erase(users_, &user);
  for (auto it = watch_users_.begin(); it != watch_users_.end();) {
    std::erase(it->second, &user);
    if (it->second.empty()) {
      ::inotify_rm_watch(fd_, it->first);
      it = watch_users_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<InotifyUser*> InotifyInstance::users_of(const inotify_event& event) {
  const std::lock_guard lock(users_mutex_);
  // An overflow is tied to no watch: every user may have lost events.
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    return users_;
  }
  const auto found = watch_users_.find(event.wd);
  if (found == watch_users_.end()) {
    return {};
  }
  auto users = found->second;
  if ((event.mask & IN_IGNORED) != 0) {
    watch_users_.erase(found);  // the kernel let go of it
  }
  return users;
}

bool InotifyInstance::read_queued(int reads, InotifyUser* reader) {
  const std::lock_guard reading(read_mutex_);
  std::vector<InotifyUser*> given;
  bool reader_given = false;
  for (int read = 0; read < reads; ++read) {
    // The descriptor is non-blocking, so EAGAIN means the queue is empty; an EINTR still uses up
    // one of the `reads` turns.
    const ssize_t got = ::read(fd_, buffer_->data(), buffer_->size());
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN) {
        break;
      }
      // Any other error ends the descriptor for everyone; the reader is told through the return
      // value instead of notify().
      const std::string error = std::system_category().message(errno);
      std::vector<InotifyUser*> users;
      {
        const std::lock_guard lock(users_mutex_);
        users = users_;
      }
      for (auto* user : users) {
        user->fail_all(error);
        if (user != reader) {
          user->notify();
        }
      }
      return true;
    }
    // Each user is handed its events of one read at once, in order.
    std::unordered_map<InotifyUser*, std::vector<const inotify_event*>> by_user;
    // Each record is a header followed by len bytes of name; the loop stops once a whole header no
    // longer fits in what was read.
    for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer_->data() + at);
      for (auto* user : users_of(*event)) {
        by_user[user].push_back(event);
      }
      at += sizeof(inotify_event) + event->len;
    }
    for (const auto& [user, events] : by_user) {
      // The event pointers point into buffer_ and are valid only until the next read.
      if (!user->handle(events)) {
        continue;
      }
      if (user == reader) {
        reader_given = true;
      } else if (std::ranges::find(given, user) == given.end()) {
        given.push_back(user);
      }
    }
  }
  // Notified after all reads, and once each, even when a user was given events in several of them.
  for (auto* user : given) {
    user->notify();
  }
  return reader_given;
}

}  // namespace quorvel::platform
