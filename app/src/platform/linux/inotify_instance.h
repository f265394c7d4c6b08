#pragma once

#include <sys/inotify.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel::platform {

// Who is handed the events of the folders it watches through the instance.
class InotifyUser {
 public:
  virtual ~InotifyUser() = default;
  // The events read for this user's watches, in the order the kernel queued
  // them; true when they tell it of something to look at.
  virtual bool handle(const std::vector<const inotify_event*>& events) = 0;
  // The descriptor failed: nothing more will come.
  virtual void fail_all(const std::string& reason) = 0;
  // Another user's read handed this one something to look at.
  virtual void notify() = 0;
};

// The program's one inotify instance, shared by every change feed: a user may
// hold only a few (fs.inotify.max_user_instances, 128 by default), and the
// editors the program serves need theirs. The kernel gives a folder one watch
// per instance, whoever asks, so the instance counts who uses each watch and
// lets it go when the last user does.
class InotifyInstance {
 public:
  // The instance, made when first asked for and kept while anyone holds it.
  static std::expected<std::shared_ptr<InotifyInstance>, std::string> shared();
  ~InotifyInstance();
  InotifyInstance(const InotifyInstance&) = delete;
  InotifyInstance& operator=(const InotifyInstance&) = delete;

  int descriptor() const { return fd_; }

  // Adds `mask` to the folder's watch for `user`: the watch descriptor, or
  // the error number.
  std::expected<int, int> add_watch(InotifyUser& user, const std::filesystem::path& folder, std::uint32_t mask);
  // The user needs the watch no more.
  void release(InotifyUser& user, int watch);
  // Lets go of every watch of the user; no event is handed to it after this.
  void leave(InotifyUser& user);

  // Reads what is queued, without waiting, in at most `reads` reads, and
  // hands each event to the users of its watch; every user but `reader` that
  // was given something to look at is notified. True when `reader` was.
  bool read_queued(int reads, InotifyUser* reader);

 private:
  explicit InotifyInstance(int fd);

  void join(InotifyUser& user);
  std::vector<InotifyUser*> users_of(const inotify_event& event);

  const int fd_;
  // One reader at a time, so that each user gets its events in order; taken
  // before a user's own lock, which comes before `users_mutex_`.
  std::mutex read_mutex_;
  std::unique_ptr<std::array<char, 16 * 1024>> buffer_;
  std::mutex users_mutex_;
  std::unordered_map<int, std::vector<InotifyUser*>> watch_users_;
  std::vector<InotifyUser*> users_;  // every user: lost events concern them all
};

}  // namespace quorvel::platform
