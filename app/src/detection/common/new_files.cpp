/*
 * Gathers between rescans the roots that need a walk and the files that appeared, then hands both
 * out once at the rescan. take_cycle_parts feeds each cycle's parts into NewFiles and returns the
 * roots read whole; for_each_file_to_read combines those roots with the changed set and the files
 * holding an unfinished last line to choose what `look` reads.
 */
#include "detection/common/new_files.h"

#include <algorithm>

#include "detection/common/path_queries.h"
#include "detection/common/tail_read.h"

namespace quorvel::detection {

void NewFiles::note(std::size_t root, RootLook look) {
  auto& walk = walks_[root];
  // The strongest look is kept: Everything replaces any note, Walk replaces all but Everything,
  // and any other look leaves the note as it was, so Walk then Everything ends as Everything.
  if (look == RootLook::Everything || (look == RootLook::Walk && walk != RootLook::Everything)) {
    walk = look;
  }
}

bool NewFiles::empty() const {
  return appeared_.empty() && std::ranges::none_of(walks_, [](const auto& walk) { return walk.has_value(); });
}

void NewFiles::take(const std::function<void(std::size_t root, RootLook look)>& walk,
                    const std::function<void(const std::filesystem::path& path)>& enter) {
  for (std::size_t root = 0; root < walks_.size(); ++root) {
    if (walks_[root]) {
      walk(root, *walks_[root]);
      // Cleared so that a root is walked once per rescan.
      walks_[root].reset();
    }
  }
  for (const auto& path : appeared_) {
    enter(path);
  }
  appeared_ = {};
}

std::vector<const std::filesystem::path*> take_cycle_parts(
    const WatchedRoots& watched, std::vector<RootPart> parts, NewFiles& new_files,
    const std::function<void(const std::filesystem::path& root, std::filesystem::path path)>& on_changed) {
  std::vector<const std::filesystem::path*> read_whole;
  for (auto& part : parts) {
    // The root's index is its pointer's offset into watched.roots(), so part.root must point into
    // that storage.
    new_files.note(static_cast<std::size_t>(part.root - watched.roots().data()), part.look);
    if (part.look != RootLook::Changes) {
      read_whole.push_back(part.root);
    }
    for (auto& path : part.changed) {
      on_changed(*part.root, std::filesystem::path(std::move(path)));
    }
  }
  return read_whole;
}

void for_each_file_to_read(const FileOffsets& offsets, const PathSet& changed,
                           const std::vector<const std::filesystem::path*>& read_whole,
                           const std::function<bool(const std::filesystem::path&)>& look) {
  std::vector<std::filesystem::path> unread;
  const auto look_once = [&](const std::filesystem::path& path) {
    if (look(path)) {
      unread.push_back(path);
    }
  };
  // With no root read whole, only the changed paths are looked at; otherwise each known path is
  // looked at if it changed or lies below such a root.
  if (read_whole.empty()) {
    std::ranges::for_each(changed, look_once);
  } else {
    for (const auto text : offsets.paths()) {
      const std::filesystem::path path(text);
      if (changed.contains(path) ||
          std::ranges::any_of(read_whole, [&](const std::filesystem::path* root) { return is_below(path, *root); })) {
        look_once(path);
      }
    }
  }
  // A last line still without its line break is judged once it has stood long enough, reported or not.
  for (const auto& path : offsets.unfinished_paths()) {
    if (!changed.contains(path)) {
      look_once(path);
    }
  }
  look_again_until_read(std::move(unread), look);
}

}  // namespace quorvel::detection
