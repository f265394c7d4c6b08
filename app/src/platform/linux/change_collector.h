#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/change_feed.h"

namespace quorvel::platform {

// One thing a tree of watches learnt from the kernel.
struct TreeNotice {
  enum class What { Changed, Lost, Failed };
  What what = What::Changed;
  // The changed path, or the root lost or failed, as text: the object of a
  // path deep in a tree would hold a list of all its names.
  std::string path;
  std::string reason;  // of a failure
};

// Keeps what a tree's notices say about each root until it is taken: each
// changed path once per root that it lies in, within the depth looked at.
class ChangeCollector {
 public:
  explicit ChangeCollector(std::optional<std::size_t> max_depth);

  void watching(const std::filesystem::path& root);
  void add(const TreeNotice& notice);
  void fail_all(const std::string& reason);
  std::vector<RootChanges> take();

 private:
  struct Kept {
    explicit Kept(std::filesystem::path watched_root) : root(std::move(watched_root)) {}
    std::filesystem::path root;
    bool watched = true;
    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
    bool lost = false;
    std::optional<std::string> failed;
  };

  static void fail(Kept& kept, const std::string& reason);
  static void lose(Kept& kept);

  std::size_t depth_;
  std::vector<Kept> roots_;
};

}  // namespace quorvel::platform
