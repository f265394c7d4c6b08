#pragma once

#include <cstddef>
#include <filesystem>
#include <unordered_map>

namespace quorvel::detection {

// Paths as keys, compared component by component and never made canonical: a
// path is found again exactly as a detector built or walked it.
struct PathHash {
  std::size_t operator()(const std::filesystem::path& path) const noexcept { return std::filesystem::hash_value(path); }
};

template <typename Value>
using PathMap = std::unordered_map<std::filesystem::path, Value, PathHash>;

}  // namespace quorvel::detection
