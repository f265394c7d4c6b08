#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace quorvel::detection {

// Exact equality with one of the words.
inline bool is_one_of(std::string_view text, std::span<const std::string_view> words) {
  return std::ranges::find(words, text) != words.end();
}

// An exact substring test for each word.
inline bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  return std::ranges::any_of(words,
                             [text](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

}  // namespace quorvel::detection
