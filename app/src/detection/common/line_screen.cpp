#include "detection/common/line_screen.h"

#include <algorithm>
#include <string>

#include "util/unicode_text.h"

namespace quorvel::detection {
namespace {

constexpr std::string_view kJsonEscape = "\\u";

template <LetterCase kCase>
unsigned char fold(unsigned char c) {
  return kCase == LetterCase::Lowered && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

unsigned char ascii_lower(char c) { return fold<LetterCase::Lowered>(static_cast<unsigned char>(c)); }

bool holds_lowered_to_ascii(std::string_view text) {
  return std::ranges::any_of(kLowersToAscii,
                             [text](std::string_view character) { return text.find(character) != text.npos; });
}

}  // namespace

template <LetterCase kCase>
bool LineScreen::holds_text_at(std::string_view line, std::size_t at) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data()) + at;
  // holds_a_text calls this only with at + shortest_ <= line.size(); room still bounds longer
  // texts, so a text running past the line's end does not match.
  const std::size_t room = line.size() - at;
  for (std::size_t i = 0; i < count_; ++i) {
    const Text& text = texts_[i];
    const std::size_t size = text.size();
    std::size_t same = 0;
    while (same < size && same < room && fold<kCase>(bytes[same]) == byte_of(text, same)) {
      ++same;
    }
    if (same == size) {
      return true;
    }
  }
  return false;
}

// A window as long as the shortest text slides along the line; only where the
// pair of bytes at its end may end a text's beginning are the texts compared.
template <LetterCase kCase>
bool LineScreen::holds_a_text(std::string_view line) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  for (std::size_t at = 0; at + shortest_ <= line.size();) {
    const std::size_t end = at + shortest_ - 1;
    // With a shortest text of 4, a pair that ends none of the texts' first four bytes moves the
    // window 3 on; a pair that ends their second and third bytes moves it 1.
    const std::uint8_t shift = shifts_[pair_slot(fold<kCase>(bytes[end - 1]), fold<kCase>(bytes[end]))];
    if (shift != 0) {
      at += shift;
    } else if (holds_text_at<kCase>(line, at)) {
      return true;
    } else {
      ++at;
    }
  }
  return false;
}

bool LineScreen::may_match(std::string_view line) const {
  if (line.find(kJsonEscape) != line.npos) {
    return true;
  }
  if (letter_case_ == LetterCase::Lowered) {
    return holds_lowered_to_ascii(line) || holds_a_text<LetterCase::Lowered>(line);
  }
  return holds_a_text<LetterCase::Exact>(line);
}

bool lowered_contains(std::string_view text, std::string_view needle) {
  const auto same = [](char a, char b) { return ascii_lower(a) == static_cast<unsigned char>(b); };
  // An empty needle is in every text.
  if (needle.empty() || !std::ranges::search(text, needle, same).empty()) {
    return true;
  }
  // Only these characters lower-case into ASCII letters that the search above missed.
  return holds_lowered_to_ascii(text) && util::to_lower(text).find(needle) != std::string::npos;
}

}  // namespace quorvel::detection
