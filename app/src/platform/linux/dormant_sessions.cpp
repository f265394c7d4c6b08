#include "platform/linux/dormant_sessions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/linux/inotify_tree.h"

namespace quorvel::platform {
namespace {

std::int64_t nanoseconds(const timespec& time) { return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

using Stamp = DormantSessions::Stamp;

Stamp stamp_of(const struct stat& status) {
  return {nanoseconds(status.st_mtim), static_cast<std::uint64_t>(status.st_size)};
}

std::optional<Stamp> stamp_at(int folder, const char* name) {
  struct stat status {};
  if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return stamp_of(status);
}

// Lists a folder's entries, `below` levels deep, into `names` and `stamps`;
// false when one was written since `live_from_ns` or a folder cannot be read.
bool list_quiet(int folder, const std::string& prefix, std::size_t below, std::int64_t live_from_ns, std::string& names,
                std::vector<Stamp>& stamps) {
  DIR* listing = ::fdopendir(folder);
  if (listing == nullptr) {
    ::close(folder);
    return false;
  }
  bool quiet = true;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") {
      continue;
    }
    struct stat status {};
    if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // gone meanwhile
    }
    if (nanoseconds(status.st_mtim) >= live_from_ns) {
      quiet = false;
      break;
    }
    const std::string relative = prefix + std::string(name);
    names += relative;
    names += '\0';
    stamps.push_back(stamp_of(status));
    if (S_ISDIR(status.st_mode) && below >= 2) {
      const int child = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (child < 0 || !list_quiet(child, relative + '/', below - 1, live_from_ns, names, stamps)) {
        quiet = false;
        break;
      }
    }
  }
  ::closedir(listing);
  return quiet;
}

}  // namespace

bool DormantSessions::add_if_dormant(const std::filesystem::path& folder, std::size_t below,
                                     std::int64_t live_from_ns) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) {
    return false;
  }
  const auto own = stamp_at(descriptor, ".");
  if (!own || own->modified_ns >= live_from_ns) {
    ::close(descriptor);
    return false;
  }
  Session session{folder.native(), below, {}, {*own}};
  if (!list_quiet(descriptor, {}, below, live_from_ns, session.names, session.stamps)) {
    return false;
  }
  session.names.shrink_to_fit();
  session.stamps.shrink_to_fit();
  sessions_.push_back(std::move(session));
  return true;
}

bool DormantSessions::changed(const Session& session) {
  if (stamp_at(AT_FDCWD, session.path.c_str()) != session.stamps.front()) {
    return true;  // an entry appeared or went, or the folder itself did
  }
  std::string path = session.path + '/';
  const std::size_t folder_length = path.size();
  std::size_t at = 0;
  for (std::size_t i = 1; i < session.stamps.size(); ++i) {
    const std::size_t end = session.names.find('\0', at);
    path.resize(folder_length);
    path.append(session.names, at, end - at);
    at = end + 1;
    if (stamp_at(AT_FDCWD, path.c_str()) != session.stamps[i]) {
      return true;
    }
  }
  return false;
}

std::vector<DormantSessions::Woken> DormantSessions::take_changed() {
  std::vector<Woken> woken;
  std::erase_if(sessions_, [&](Session& session) {
    if (!changed(session)) {
      return false;
    }
    woken.push_back({std::move(session.path), session.below});
    return true;
  });
  return woken;
}

void DormantSessions::forget_below(std::string_view top) {
  std::erase_if(sessions_, [&](const Session& session) { return is_below_or_at(session.path, top); });
}

}  // namespace quorvel::platform
