/*
 * Lowercases and trims UTF-8 text with ICU. to_lower handles pure ASCII by hand and sends anything
 * else, repaired to well-formed UTF-8, through a per-thread root-locale case map. The trim helpers
 * step over whole code points from one end with ICU's UTF-8 macros and stop at the first character
 * that is ill-formed or lacks White_Space. trim_white_space removes the leading run before
 * measuring the trailing one, so text made only of white space is counted once and becomes empty.
 */
#include "util/unicode_text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "util/utf8.h"

namespace quorvel::util {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

UCaseMap* root_case_map() {
  // The map is opened once per thread on its first call, with the empty, root locale, and is
  // closed when that thread ends.
  thread_local const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  if (is_ascii(utf8)) {
    std::string lowered(utf8);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c + ('a' - 'A'));
      }
    }
    return lowered;
  }
  // ICU stops at ill-formed input; lower the well-formed text only, which is all
  // a caller can match against.
  const std::string source = is_valid_utf8(utf8) ? std::string(utf8) : to_utf8_lossy(utf8);
  // Lowercasing can lengthen text, so the buffer starts at one and a half times the input plus 8:
  // 10 bytes get 23.
  std::string lowered(source.size() + source.size() / 2 + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucasemap_utf8ToLower(root_case_map(), lowered.data(), static_cast<int32_t>(lowered.size()),
                                                source.data(), static_cast<int32_t>(source.size()), &status);
    // On overflow ICU reports the length it needs, so the second attempt fits; two overflows fall
    // back to the unlowered source.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lowered.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) {
      // Any other ICU failure returns the text unlowered rather than a partial result.
      return source;
    }
    lowered.resize(static_cast<std::size_t>(length));
    return lowered;
  }
  return source;
}

bool is_white_space(char32_t code_point) { return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0; }

std::size_t leading_white_space_bytes(std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    // A negative c marks an ill-formed or cut-short sequence, which stops the count just as a
    // non-space character does.
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) {
      break;
    }
    start = next;
  }
  return static_cast<std::size_t>(start);
}

std::size_t trailing_white_space_bytes(std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t end = length;
  while (end > 0) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) {
      break;
    }
    end = previous;
  }
  return static_cast<std::size_t>(length - end);
}

std::string_view trim_white_space(std::string_view utf8) {
  const std::size_t start = leading_white_space_bytes(utf8);
  utf8.remove_prefix(start);
  utf8.remove_suffix(trailing_white_space_bytes(utf8));
  return utf8;
}

}  // namespace quorvel::util
