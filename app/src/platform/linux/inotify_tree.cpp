#include "platform/linux/inotify_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/free_memory.h"
#include "platform/linux/inotify_limits.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Added to what a folder is watched for already (IN_MASK_ADD): the folder
// above a missing root may be in a watched tree.
constexpr std::uint32_t kAppearanceEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
constexpr std::size_t kWholeTree = std::numeric_limits<std::size_t>::max();
// Forgetting this many watches at once is worth giving the memory back.
constexpr std::size_t kShrinkAfter = 64;

// A folder below a root that vanished or cannot be read is passed over: a walk
// could not see into it either. Anything else leaves part of the tree unseen.
bool is_passed_over(int error) { return error == ENOENT || error == ENOTDIR || error == EACCES; }

std::size_t past_separators(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] == '/') {
    ++at;
  }
  return at;
}

std::size_t names_in(std::string_view text) {
  std::size_t names = 0;
  for (std::size_t at = past_separators(text, 0); at < text.size(); at = past_separators(text, at)) {
    ++names;
    at = std::min(text.find('/', at), text.size());
  }
  return names;
}

// A name in a folder, as text.
std::string joined(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.ends_with('/')) {
    path += '/';
  }
  path += name;
  return path;
}

struct Pending {
  fs::path folder;
  std::size_t below;
};

// Each folder is watched before it is listed, so an entry made while listing
// is either listed or reported. With `notices`, every entry found is reported
// as created: `mkdir -p` only tells about its top folder.
void list_folder(const fs::path& folder, std::size_t below, bool follow, std::vector<Pending>& pending,
                 std::vector<TreeNotice>* notices) {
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
    if (notices != nullptr) {
      notices->push_back({TreeNotice::What::Changed, child.native(), {}});
    }
    if (is_folder && below >= 2) {
      pending.push_back({std::move(child), below - 1});
    }
  }
  ::closedir(listing);
}

}  // namespace

bool is_below_or_at(std::string_view path, std::string_view folder) {
  std::size_t in_path = 0;
  std::size_t in_folder = 0;
  while (in_folder < folder.size()) {
    if (in_path == path.size()) {
      return false;
    }
    if (folder[in_folder] == '/') {
      if (path[in_path] != '/') {
        return false;
      }
      in_folder = past_separators(folder, in_folder);
      in_path = past_separators(path, in_path);
      continue;
    }
    if (folder[in_folder++] != path[in_path++]) {
      return false;
    }
  }
  return in_path == path.size() || path[in_path] == '/' || folder.ends_with('/');
}

std::size_t depth_below(std::string_view path, std::string_view folder) { return names_in(path) - names_in(folder); }

std::optional<std::string_view> network_file_system(const fs::path& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969:
      return "nfs";
    case 0x517B:
    case 0xFF534D42:
    case 0xFE534D42:
      return "smb";
    case 0x01021997:
      return "9p";
    case 0x5346414F:
      return "afs";
    case 0x00C36400:
      return "ceph";
    case 0x73757245:
      return "coda";
    default:
      return std::nullopt;
  }
}

std::expected<std::unique_ptr<InotifyTree>, std::string> InotifyTree::create(const ChangeFeedLimits& limits,
                                                                             std::function<void()> notify) {
  auto instance = InotifyInstance::shared();
  if (!instance) {
    return std::unexpected(instance.error());
  }
  return std::unique_ptr<InotifyTree>(new InotifyTree(std::move(*instance), limits, std::move(notify)));
}

InotifyTree::InotifyTree(std::shared_ptr<InotifyInstance> instance, const ChangeFeedLimits& limits,
                         std::function<void()> notify)
    : instance_(std::move(instance)),
      limits_(limits),
      notify_(std::move(notify)),
      collected_(limits.max_depth),
      next_look_(std::chrono::steady_clock::now() +
                 (limits.live ? limits.live->look_every : std::chrono::milliseconds{})) {}

InotifyTree::~InotifyTree() { instance_->leave(*this); }

std::size_t InotifyTree::root_depth() const { return limits_.max_depth.value_or(kWholeTree); }

std::expected<void, std::string> InotifyTree::watch_root(const fs::path& root) {
  const std::lock_guard lock(mutex_);
  if (const auto network = network_file_system(root)) {
    return std::unexpected("its file system (" + std::string(*network) + ") reports no changes made elsewhere");
  }
  if (root_depth() == 0) {
    return std::unexpected(std::string("nothing below it is looked at"));
  }
  std::vector<int> added;
  std::vector<TreeNotice> unused;
  if (auto watched = watch_tree(root, root_depth(), Arrival::Root, unused, &added); !watched) {
    forget_watches(added);
    return watched;
  }
  const auto known = std::ranges::find(roots_, root, &Root::path);
  if (known == roots_.end()) {
    roots_.push_back({root, std::nullopt});
  } else {
    known->failure.reset();
  }
  collected_.watching(root);
  return {};
}

std::expected<void, std::string> InotifyTree::watch_tree(const fs::path& top, std::size_t below, Arrival arrival,
                                                         std::vector<TreeNotice>& notices, std::vector<int>* added) {
  std::vector<Pending> pending{{top, below}};
  for (bool is_top = true; !pending.empty(); is_top = false) {
    const Pending next = std::move(pending.back());
    pending.pop_back();
    // A root given as a link is followed; nothing below it is.
    const bool follow = is_top && arrival != Arrival::Later;
    if (left_unwatched(next.folder, next.below, arrival, top)) {
      continue;
    }
    bool listed_before = false;
    if (const int error = add_watch(next.folder, next.below, follow, listed_before, added); error != 0) {
      if ((is_top && arrival != Arrival::Later) || !is_passed_over(error)) {
        return std::unexpected(inotify_error_text(error));
      }
      continue;
    }
    // A folder watched and listed already reports its own changes; only lost
    // events make a listing worth repeating.
    if (listed_before && arrival != Arrival::Again) {
      continue;
    }
    list_folder(next.folder, next.below, follow, pending, arrival == Arrival::Later ? &notices : nullptr);
  }
  return {};
}

int InotifyTree::add_watch(const fs::path& folder, std::size_t below, bool follow, bool& listed_before,
                           std::vector<int>* added) {
  const auto added_watch = instance_->add_watch(*this, folder, kFolderEvents | (follow ? 0 : IN_DONT_FOLLOW));
  if (!added_watch) {
    return added_watch.error();
  }
  const int watch = *added_watch;
  // The system gives a folder watched already (through a root nested in
  // another, or seen again) its old descriptor.
  if (const auto known = folders_.find(watch); known != folders_.end()) {
    listed_before = known->second.below >= below;
    known->second.below = std::max(known->second.below, below);
    known->second.path = folder.native();
    return 0;
  }
  if (limits_.max_watches && folders_.size() >= *limits_.max_watches) {
    release(watch);
    return ENOSPC;
  }
  folders_.emplace(watch, Folder{folder.native(), below});
  if (added != nullptr) {
    added->push_back(watch);
  }
  return 0;
}

std::int64_t InotifyTree::live_from_ns() const {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now - limits_.live->window).count();
}

// Its level is counted from the nearest root that holds it, as roots nest
// (an editor's folder and its logs); a root, or a folder that holds one, is
// never a session: each root watches what it holds.
bool InotifyTree::is_session_folder(std::string_view folder, std::string_view top) const {
  std::optional<std::size_t> depth;
  bool holds_root = false;
  const auto consider = [&](std::string_view root) {
    if (is_below_or_at(root, folder)) {
      holds_root = true;
    } else if (is_below_or_at(folder, root)) {
      depth = std::min(depth.value_or(kWholeTree), depth_below(folder, root));
    }
  };
  if (!top.empty()) {
    consider(top);
  }
  for (const auto& root : roots_) {
    consider(root.path.native());
  }
  return !holds_root && depth == limits_.live->session_depth;
}

// A session folder found quiet, when a tree is watched whole, is kept for
// the look instead; one that appears later is live by its appearing.
bool InotifyTree::left_unwatched(const fs::path& folder, std::size_t below, Arrival arrival, const fs::path& top) {
  if (!limits_.live || arrival == Arrival::Later || !is_session_folder(folder.native(), top.native())) {
    return false;
  }
  if (!dormant_.add_if_dormant(folder, below, live_from_ns())) {
    return false;
  }
  if (arrival == Arrival::Again) {
    forget_tree(folder.native());  // watched while it was live
  }
  return true;
}

std::optional<std::chrono::milliseconds> InotifyTree::until_next_look() const {
  if (!limits_.live) {
    return std::nullopt;
  }
  const std::lock_guard lock(mutex_);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_look_ - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds{0});
}

bool InotifyTree::look_if_due() {
  if (until_next_look() != std::chrono::milliseconds{0}) {
    return false;
  }
  // What the queue holds is handled first: an event of a folder about to be
  // left unwatched would otherwise be dropped with its watch.
  static_cast<void>(read_queued(kMostReadsPerTaking));
  const std::lock_guard lock(mutex_);
  return look_locked();
}

bool InotifyTree::look_locked() {
  const auto now = std::chrono::steady_clock::now();
  if (!limits_.live || now < next_look_) {
    return false;
  }
  next_look_ = now + limits_.live->look_every;
  std::vector<TreeNotice> notices;
  const auto woken = dormant_.take_changed();
  for (const auto& session : woken) {
    // Everything it holds is told of, as of a folder that appeared: which
    // entry changed is known only by looking.
    if (auto watched = watch_tree(session.path, session.below, Arrival::Later, notices, nullptr); !watched) {
      fail_roots_needing(session.path, watched.error(), notices);
    }
  }
  unwatch_quiet_sessions();
  for (const auto& notice : notices) {
    collected_.add(notice);
  }
  return !woken.empty();
}

// A session watched since it was live and quiet since: its watches go, and
// its entries' stamps, taken before they go, show any later write.
void InotifyTree::unwatch_quiet_sessions() {
  std::vector<std::pair<std::string, std::size_t>> sessions;
  for (const auto& [watch, folder] : folders_) {
    if (is_session_folder(folder.path, {})) {
      sessions.emplace_back(folder.path, folder.below);
    }
  }
  const auto live_from = live_from_ns();
  for (const auto& [path, below] : sessions) {
    if (dormant_.add_if_dormant(path, below, live_from)) {
      forget_tree(path);
    }
  }
}

void InotifyTree::forget_watches(const std::vector<int>& watches) {
  for (const int watch : watches) {
    folders_.erase(watch);
    release(watch);
  }
  shrink_after_forgetting(watches.size());
}

// A folder watched for a path to appear keeps its watch.
void InotifyTree::release(int watch) {
  if (!awaited_.contains(watch)) {
    instance_->release(*this, watch);
  }
}

void InotifyTree::forget_tree(std::string_view top) {
  std::vector<int> below;
  for (const auto& [watch, folder] : folders_) {
    if (is_below_or_at(folder.path, top)) {
      below.push_back(watch);
    }
  }
  forget_watches(below);
}

void InotifyTree::shrink_after_forgetting(std::size_t forgotten) {
  if (forgotten < kShrinkAfter) {
    return;
  }
  folders_.rehash(0);
  return_free_memory();
}

void InotifyTree::fail_roots_needing(const fs::path& folder, const std::string& reason,
                                     std::vector<TreeNotice>& notices) {
  std::vector<Root*> failing;
  for (auto& root : roots_) {
    if (!root.failure && is_below_or_at(folder.native(), root.path.native()) &&
        depth_below(folder.native(), root.path.native()) < root_depth()) {
      failing.push_back(&root);
    }
  }
  for (Root* root : failing) {
    fail_root(*root, reason, notices);
  }
}

// A tree watched only in part would hide changes: none of it stays watched,
// but what a root still watched needs.
void InotifyTree::fail_root(Root& root, const std::string& reason, std::vector<TreeNotice>& notices) {
  root.failure = reason;
  dormant_.forget_below(root.path.native());
  notices.push_back({TreeNotice::What::Failed, root.path.native(), reason});
  const auto needed = [&](std::string_view folder) {
    return std::ranges::any_of(roots_, [&](const Root& other) {
      return !other.failure && is_below_or_at(folder, other.path.native()) &&
             depth_below(folder, other.path.native()) < root_depth();
    });
  };
  std::vector<int> unneeded;
  for (const auto& [watch, folder] : folders_) {
    if (is_below_or_at(folder.path, root.path.native()) && !needed(folder.path)) {
      unneeded.push_back(watch);
    }
  }
  forget_watches(unneeded);
}

void InotifyTree::watch_again(std::vector<TreeNotice>& notices) {
  for (auto& root : roots_) {
    if (root.failure) {
      continue;
    }
    // Each session folder is found live or quiet afresh.
    dormant_.forget_below(root.path.native());
    if (auto watched = watch_tree(root.path, root_depth(), Arrival::Again, notices, nullptr); !watched) {
      fail_root(root, watched.error(), notices);
      continue;
    }
    notices.push_back({TreeNotice::What::Lost, root.path.native(), {}});
  }
}

bool InotifyTree::watch_for_appearance(const std::vector<fs::path>& missing) {
  const auto exists = [](const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
  };
  // The nearest folder that exists, and the names awaited in it.
  std::map<fs::path, std::vector<std::string>> wanted;
  bool watchable = true;
  for (const auto& path : missing) {
    fs::path below = path;
    fs::path folder = path.parent_path();
    while (!exists(folder) && folder != folder.parent_path()) {
      below = folder;
      folder = folder.parent_path();
    }
    if (!exists(folder) || network_file_system(folder)) {
      watchable = false;
      continue;
    }
    wanted[folder].push_back(below.filename().string());
  }
  const std::lock_guard lock(mutex_);
  std::unordered_map<int, std::vector<std::string>> awaited;
  for (auto& [folder, names] : wanted) {
    const auto added = instance_->add_watch(*this, folder, kAppearanceEvents);
    if (!added) {
      watchable = false;
      continue;
    }
    const int watch = *added;
    // What appeared before the watch was made is found now.
    if (std::ranges::any_of(names, [&](const std::string& name) { return exists(folder / name); })) {
      arrived_ = true;
    }
    auto& kept = awaited[watch];
    kept.insert(kept.end(), names.begin(), names.end());
  }
  for (const auto& [watch, unused] : awaited_) {
    if (!awaited.contains(watch) && !folders_.contains(watch)) {
      instance_->release(*this, watch);
    }
  }
  awaited_ = std::move(awaited);
  return watchable;
}

bool InotifyTree::take_arrival() {
  const std::lock_guard lock(mutex_);
  return std::exchange(arrived_, false);
}

void InotifyTree::note_arrival(const inotify_event& event) {
  const auto found = awaited_.find(event.wd);
  if (found == awaited_.end()) {
    return;
  }
  if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
    // The folder went: the nearest one above the paths is another now.
    arrived_ = true;
    if ((event.mask & IN_IGNORED) != 0) {
      awaited_.erase(found);
    }
  } else if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 && event.len > 0 &&
             std::ranges::find(found->second, std::string_view(event.name)) != found->second.end()) {
    arrived_ = true;
  }
}

void InotifyTree::handle(const inotify_event& event, std::vector<TreeNotice>& notices) {
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    arrived_ = true;
    watch_again(notices);
    return;
  }
  note_arrival(event);
  const auto found = folders_.find(event.wd);
  if (found == folders_.end()) {
    return;  // a watch already forgotten
  }
  if ((event.mask & IN_IGNORED) != 0) {
    folders_.erase(found);
    ++forgotten_;
    return;
  }
  const Folder folder = found->second;
  const std::string path = event.len > 0 ? joined(folder.path, event.name) : folder.path;
  const bool is_folder = (event.mask & IN_ISDIR) != 0;
  const auto report = [&](const std::string& affected) {
    notices.push_back({TreeNotice::What::Changed, affected, {}});
  };
  const auto watch_new_folder = [&] {
    if (!is_folder || folder.below < 2) {
      return;
    }
    if (auto watched = watch_tree(path, folder.below - 1, Arrival::Later, notices, nullptr); !watched) {
      fail_roots_needing(path, watched.error(), notices);
    }
  };
  const auto fail_if_root = [&](const std::string& reason) {
    const auto root =
        std::ranges::find_if(roots_, [&](const Root& candidate) { return candidate.path.native() == folder.path; });
    if (root != roots_.end() && !root->failure) {
      fail_root(*root, reason, notices);
    }
  };
  if ((event.mask & IN_CREATE) != 0) {
    report(path);
    watch_new_folder();
  }
  if ((event.mask & IN_MOVED_FROM) != 0) {
    report(path);
    if (is_folder) {
      forget_tree(path);
      dormant_.forget_below(path);
    }
  }
  if ((event.mask & IN_MOVED_TO) != 0) {
    report(path);
    watch_new_folder();
  }
  if ((event.mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE)) != 0) {
    report(path);
  }
  if ((event.mask & IN_DELETE_SELF) != 0) {
    report(folder.path);
    fail_if_root("the folder was removed");
  }
  if ((event.mask & IN_MOVE_SELF) != 0) {
    // A watched folder moved away under its old path: its tree is gone from here.
    report(folder.path);
    fail_if_root("the folder was moved away");
    forget_tree(folder.path);
    dormant_.forget_below(folder.path);
  }
}

bool InotifyTree::read_queued(int reads) { return instance_->read_queued(reads, this); }

bool InotifyTree::handle(const std::vector<const inotify_event*>& events) {
  const std::lock_guard lock(mutex_);
  std::vector<TreeNotice> notices;
  for (const auto* event : events) {
    handle(*event, notices);
  }
  // Folders that went: their watches' memory goes back as well.
  shrink_after_forgetting(std::exchange(forgotten_, 0));
  for (const auto& notice : notices) {
    collected_.add(notice);
  }
  return !notices.empty() || std::exchange(arrived_, false);
}

void InotifyTree::fail_all(const std::string& reason) {
  const std::lock_guard lock(mutex_);
  collected_.fail_all(reason);
}

std::vector<RootChanges> InotifyTree::take_changes(int reads) {
  static_cast<void>(read_queued(reads));  // a failed descriptor fails every root
  const std::lock_guard lock(mutex_);
  look_locked();
  return collected_.take();
}

}  // namespace quorvel::platform
