#pragma once

#include <cstddef>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

namespace quorvel::detection {

// Paths as keys, compared component by component and never made canonical: a
// path is found again exactly as a detector built or walked it. The hash reads
// the path's text with each run of separators taken as one, as equal paths
// have it, so that hashing a key allocates nothing (FNV-1a).
struct PathHash {
  std::size_t operator()(const std::filesystem::path& path) const noexcept {
    const auto& text = path.native();
    std::size_t hash = 14695981039346656037ULL;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '/' && i > 0 && text[i - 1] == '/') {
        continue;
      }
      hash = (hash ^ static_cast<unsigned char>(text[i])) * 1099511628211ULL;
    }
    return hash;
  }
};

template <typename Value>
using PathMap = std::unordered_map<std::filesystem::path, Value, PathHash>;

using PathSet = std::unordered_set<std::filesystem::path, PathHash>;

}  // namespace quorvel::detection
