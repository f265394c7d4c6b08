#pragma once

#include <sys/inotify.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/change_feed.h"
#include "platform/linux/change_collector.h"
#include "platform/linux/dormant_sessions.h"
#include "platform/linux/inotify_instance.h"

namespace quorvel::platform {

// Paths' texts compared name by name, a run of separators taken as one, as
// the trees are walked.
bool is_below_or_at(std::string_view path, std::string_view folder);
std::size_t depth_below(std::string_view path, std::string_view folder);

// The name of the file system the path is on when changes made to it
// elsewhere raise no inotify event (nfs, smb and the like).
std::optional<std::string_view> network_file_system(const std::filesystem::path& path);

// The most reads one taking of changes makes: a steady stream of events cannot
// hold its taker for ever; what is left waits for the next taking.
inline constexpr int kMostReadsPerTaking = 1024;

// Recursive inotify watching of folder trees, through the program's one
// instance. Whoever owns it reads the instance's descriptor when it is ready
// (or whenever it likes: reads never wait); a read by another tree's owner
// hands this tree its events and calls `notify` when they concern it. Safe to
// use from several threads.
class InotifyTree final : public InotifyUser {
 public:
  static std::expected<std::unique_ptr<InotifyTree>, std::string> create(const ChangeFeedLimits& limits,
                                                                         std::function<void()> notify);
  ~InotifyTree() override;
  InotifyTree(const InotifyTree&) = delete;
  InotifyTree& operator=(const InotifyTree&) = delete;

  int descriptor() const { return instance_->descriptor(); }

  // Watches the root and its folders down to the depth limit; on failure
  // nothing the call added stays watched.
  std::expected<void, std::string> watch_root(const std::filesystem::path& root);

  // Reads the events queued by now, without waiting, in at most `reads`
  // reads of the descriptor, and keeps what they say for take_changes; true
  // when they tell this tree of something to look at.
  bool read_queued(int reads);

  // Reads what is queued, then hands out what changed below each root since
  // the last call.
  std::vector<RootChanges> take_changes(int reads = kMostReadsPerTaking);

  // Watches for these paths, which do not exist yet, instead of those of the
  // last call: in the nearest folder above each that exists, for the name
  // that leads down to it. False when one has no such folder to watch.
  bool watch_for_appearance(const std::vector<std::filesystem::path>& missing);
  // Whether a path watched for may have appeared since the last call (or the
  // folder watched for it went), as the events read so far say.
  bool take_arrival();

  // With a live window: the time left until the session folders are looked
  // at, those left unwatched for a change and those watched for quiet.
  std::optional<std::chrono::milliseconds> until_next_look() const;
  // Looks at them once that time has come; true when one left unwatched was
  // written again: it is watched again, and what it holds is kept for
  // take_changes as changed.
  bool look_if_due();

  bool handle(const std::vector<const inotify_event*>& events) override;
  void fail_all(const std::string& reason) override;
  void notify() override { notify_(); }

 private:
  struct Folder {
    // As text: a path object would also keep a list of its names, several
    // times the text's size, for each of tens of thousands of watches.
    std::string path;
    std::size_t below;  // levels of entries reported below it, at least 1
  };
  struct Root {
    std::filesystem::path path;
    std::optional<std::string> failure;
  };
  // How a tree joins: a root given by the caller, a folder that appeared in a
  // watched tree (its entries reported as created), or a tree watched again
  // after lost events.
  enum class Arrival { Root, Later, Again };

  InotifyTree(std::shared_ptr<InotifyInstance> instance, const ChangeFeedLimits& limits, std::function<void()> notify);

  std::size_t root_depth() const;
  std::expected<void, std::string> watch_tree(const std::filesystem::path& top, std::size_t below, Arrival arrival,
                                              std::vector<TreeNotice>& notices, std::vector<int>* added);
  int add_watch(const std::filesystem::path& folder, std::size_t below, bool follow, bool& listed_before,
                std::vector<int>* added);
  void forget_tree(std::string_view top);
  void forget_watches(const std::vector<int>& watches);
  void release(int watch);
  void fail_roots_needing(const std::filesystem::path& folder, const std::string& reason,
                          std::vector<TreeNotice>& notices);
  void fail_root(Root& root, const std::string& reason, std::vector<TreeNotice>& notices);
  void watch_again(std::vector<TreeNotice>& notices);
  void handle(const inotify_event& event, std::vector<TreeNotice>& notices);
  void note_arrival(const inotify_event& event);
  bool is_session_folder(std::string_view folder, std::string_view top) const;
  bool left_unwatched(const std::filesystem::path& folder, std::size_t below, Arrival arrival,
                      const std::filesystem::path& top);
  bool look_locked();
  void unwatch_quiet_sessions();
  std::int64_t live_from_ns() const;
  void shrink_after_forgetting(std::size_t forgotten);

  const std::shared_ptr<InotifyInstance> instance_;
  const ChangeFeedLimits limits_;
  const std::function<void()> notify_;
  mutable std::mutex mutex_;
  std::unordered_map<int, Folder> folders_;  // by watch descriptor
  std::vector<Root> roots_;
  ChangeCollector collected_;
  std::size_t forgotten_ = 0;  // watches the system let go of since the last shrink
  // The names awaited in folders watched for paths to appear, by watch
  // descriptor; a folder of a tree keeps its tree's watch, which is wider.
  std::unordered_map<int, std::vector<std::string>> awaited_;
  bool arrived_ = false;
  DormantSessions dormant_;
  std::chrono::steady_clock::time_point next_look_;
};

}  // namespace quorvel::platform
