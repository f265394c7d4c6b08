#include "detection/common/path_map.h"

namespace quorvel::detection {
namespace {

// The next character to compare: a separator right after another is passed over.
std::size_t next_compared(std::string_view text, std::size_t at) {
  while (at < text.size() && at > 0 && text[at] == '/' && text[at - 1] == '/') {
    ++at;
  }
  return at;
}

}  // namespace

bool same_path_text(std::string_view left, std::string_view right) noexcept {
  std::size_t in_left = next_compared(left, 0);
  std::size_t in_right = next_compared(right, 0);
  while (in_left < left.size() && in_right < right.size()) {
    if (left[in_left] != right[in_right]) {
      return false;
    }
    in_left = next_compared(left, in_left + 1);
    in_right = next_compared(right, in_right + 1);
  }
  return in_left == left.size() && in_right == right.size();
}

}  // namespace quorvel::detection
