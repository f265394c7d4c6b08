#pragma once

#include <cstddef>
#include <filesystem>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quorvel::detection {

// Paths as keys, compared component by component and never made canonical: a
// path is found again exactly as a detector built or walked it. Hash and
// comparison read the path's text with each run of separators taken as one, as
// equal paths have it, so that neither allocates (FNV-1a).
struct PathHash {
  using is_transparent = void;

  std::size_t operator()(std::string_view text) const noexcept {
    std::size_t hash = 14695981039346656037ULL;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '/' && i > 0 && text[i - 1] == '/') {
        continue;
      }
      hash = (hash ^ static_cast<unsigned char>(text[i])) * 1099511628211ULL;
    }
    return hash;
  }
  std::size_t operator()(const std::string& text) const noexcept { return (*this)(std::string_view(text)); }
  std::size_t operator()(const std::pmr::string& text) const noexcept { return (*this)(std::string_view(text)); }
  std::size_t operator()(const char* text) const noexcept { return (*this)(std::string_view(text)); }
  std::size_t operator()(const std::filesystem::path& path) const noexcept {
    return (*this)(std::string_view(path.native()));
  }
};

bool same_path_text(std::string_view left, std::string_view right) noexcept;

struct PathEqual {
  using is_transparent = void;

  static std::string_view text_of(std::string_view text) { return text; }
  static std::string_view text_of(const std::string& text) { return text; }
  static std::string_view text_of(const std::pmr::string& text) { return text; }
  static std::string_view text_of(const char* text) { return text; }
  static std::string_view text_of(const std::filesystem::path& path) { return path.native(); }

  template <typename Left, typename Right>
  bool operator()(const Left& left, const Right& right) const noexcept {
    return same_path_text(text_of(left), text_of(right));
  }
};

// A map kept for the whole run, an entry per file followed, holds its keys as
// text: a path object also keeps a list of its names, several times the
// text's size. A key converts back to the path it was made from.
template <typename Value>
using PathMap = std::unordered_map<std::string, Value, PathHash, PathEqual>;

using PathSet = std::unordered_set<std::filesystem::path, PathHash>;

}  // namespace quorvel::detection
