#include "detection/common/new_files.h"

namespace quorvel::detection {

void NewFiles::note(std::size_t root, RootLook look) {
  auto& walk = walks_[root];
  if (look == RootLook::Everything || (look == RootLook::Walk && walk != RootLook::Everything)) {
    walk = look;
  }
}

void NewFiles::take(const std::function<void(std::size_t root, RootLook look)>& walk,
                    const std::function<void(const std::filesystem::path& path)>& enter) {
  for (std::size_t root = 0; root < walks_.size(); ++root) {
    if (walks_[root]) {
      walk(root, *walks_[root]);
      walks_[root].reset();
    }
  }
  for (const auto& path : appeared_) {
    enter(path);
  }
  appeared_ = {};
}

}  // namespace quorvel::detection
