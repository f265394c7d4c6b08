#include "platform/linux/dormant_sessions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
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

// Lists the regular files and folders of a folder, `below` levels deep, into
// `paths` (each relative to the session, ended by a NUL) and `stamps`: the
// files are what a detector reads again, and a file new in a folder changes
// that folder's stamp. Links and other entries are not read, so not stamped.
// False when an entry was written since `live_from_ns` or a folder cannot be
// read.
bool list_quiet(int folder, const std::string& prefix, std::size_t below, std::int64_t live_from_ns, std::string& paths,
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
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
      continue;
    }
    const std::string path = prefix + std::string(name);
    paths += path;
    paths += '\0';
    stamps.push_back(stamp_of(status));
    if (S_ISDIR(status.st_mode) && below >= 2) {
      const int child = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (child < 0 || !list_quiet(child, path + '/', below - 1, live_from_ns, paths, stamps)) {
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
  const Session session{texts_.size(), stamps_.size(), 0, below};
  texts_ += folder.native();
  texts_ += '\0';
  stamps_.push_back(*own);
  if (!list_quiet(descriptor, {}, below, live_from_ns, texts_, stamps_)) {
    texts_.resize(session.text_at);
    stamps_.resize(session.stamps_at);
    return false;
  }
  sessions_.push_back(session);
  sessions_.back().stamps = stamps_.size() - session.stamps_at;
  return true;
}

// Tens of thousands of sessions are looked at on each beat: `path` is one
// buffer for all of them, so that a look makes nothing on the way.
bool DormantSessions::changed(const Session& session, std::string& path) const {
  const char* const folder = texts_.c_str() + session.text_at;
  if (stamp_at(AT_FDCWD, folder) != stamps_[session.stamps_at]) {
    return true;  // an entry appeared or went, or the folder itself did
  }
  path.assign(folder);
  path += '/';
  const std::size_t folder_length = path.size();
  const char* name = folder + folder_length;
  for (std::size_t i = 1; i < session.stamps; ++i) {
    const std::size_t length = std::char_traits<char>::length(name);
    path.resize(folder_length);
    path.append(name, length);
    name += length + 1;
    if (stamp_at(AT_FDCWD, path.c_str()) != stamps_[session.stamps_at + i]) {
      return true;
    }
  }
  return false;
}

// Sessions stay in the order they were kept, each one's text right after the
// one before.
template <typename Keep>
void DormantSessions::keep_only(Keep keep) {
  std::string texts;
  std::vector<Stamp> stamps;
  std::vector<Session> sessions;
  for (std::size_t i = 0; i < sessions_.size(); ++i) {
    const Session& session = sessions_[i];
    if (!keep(i)) {
      continue;
    }
    const std::size_t text_end = i + 1 < sessions_.size() ? sessions_[i + 1].text_at : texts_.size();
    sessions.push_back({texts.size(), stamps.size(), session.stamps, session.below});
    texts.append(texts_, session.text_at, text_end - session.text_at);
    const auto first = stamps_.begin() + static_cast<std::ptrdiff_t>(session.stamps_at);
    stamps.insert(stamps.end(), first, first + static_cast<std::ptrdiff_t>(session.stamps));
  }
  texts_ = std::move(texts);
  stamps_ = std::move(stamps);
  sessions_ = std::move(sessions);
}

std::vector<DormantSessions::Woken> DormantSessions::take_changed() {
  std::vector<Woken> woken;
  std::vector<bool> kept(sessions_.size(), true);
  std::string path;
  for (std::size_t i = 0; i < sessions_.size(); ++i) {
    if (changed(sessions_[i], path)) {
      woken.push_back({std::string(texts_.c_str() + sessions_[i].text_at), sessions_[i].below});
      kept[i] = false;
    }
  }
  if (!woken.empty()) {
    keep_only([&](std::size_t i) { return kept[i]; });
  }
  return woken;
}

void DormantSessions::forget_below(std::string_view top) {
  const auto below_top = [&](const Session& session) { return is_below_or_at(texts_.c_str() + session.text_at, top); };
  if (std::ranges::any_of(sessions_, below_top)) {
    keep_only([&](std::size_t i) { return !below_top(sessions_[i]); });
  }
}

}  // namespace quorvel::platform
