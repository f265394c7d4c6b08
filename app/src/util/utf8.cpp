#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace quorvel::util {
namespace {

// Length of the well-formed sequence starting at `pos`, or, when it is
// ill-formed, the negated length of its maximal invalid subpart (at least 1).
int sequence_length(std::string_view bytes, std::size_t pos) {
  const auto byte_at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte_at(pos);
  if (lead < 0x80) {
    return 1;
  }
  int needed = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) {
      low = 0xA0;
    } else if (lead == 0xED) {
      high = 0x9F;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) {
      low = 0x90;
    } else if (lead == 0xF4) {
      high = 0x8F;
    }
  } else {
    return -1;
  }
  for (int i = 1; i <= needed; ++i) {
    const std::size_t at = pos + static_cast<std::size_t>(i);
    if (at >= bytes.size()) {
      return -i;
    }
    const std::uint8_t next = byte_at(at);
    const std::uint8_t lo = i == 1 ? low : std::uint8_t{0x80};
    const std::uint8_t hi = i == 1 ? high : std::uint8_t{0xBF};
    if (next < lo || next > hi) {
      return -i;
    }
  }
  return needed + 1;
}

// The end of the longest well-formed run of text that starts at `pos`.
std::size_t valid_run_end(std::string_view bytes, std::size_t pos) {
  while (pos < bytes.size()) {
    // Plain ASCII runs are the common case in every file the program reads:
    // eight bytes at a time while none has its high bit set.
    std::uint64_t word = 0;
    if (bytes.size() - pos >= sizeof word) {
      std::memcpy(&word, bytes.data() + pos, sizeof word);
      if ((word & 0x8080808080808080U) == 0) {
        pos += sizeof word;
        continue;
      }
    }
    const int length = sequence_length(bytes, pos);
    if (length < 0) {
      return pos;
    }
    pos += static_cast<std::size_t>(length);
  }
  return pos;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return valid_run_end(bytes, 0) == bytes.size(); }

std::string to_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = valid_run_end(bytes, pos);
    out.append(bytes.substr(pos, end - pos));
    if (end == bytes.size()) {
      return out;
    }
    out.append(replacement);
    pos = end + static_cast<std::size_t>(-sequence_length(bytes, end));
  }
}

}  // namespace quorvel::util
