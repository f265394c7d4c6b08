#include "detection/common/file_lines.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "util/unicode_text.h"

namespace quorvel::detection {

bool for_each_file_line(const platform::ReadOnlyFile& file, std::uint64_t begin, std::uint64_t end,
                        std::size_t piece_bytes, std::size_t longest_held,
                        const std::function<void(const FileLine&)>& take) {
  std::vector<char> piece(piece_bytes);
  std::string started;  // the start of a held line that began in an earlier piece
  bool too_long = false;
  bool ends_in_cr = false;  // the last byte read was a CR
  std::uint64_t line_begin = begin;
  for (std::uint64_t offset = begin; offset < end;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - offset));
    const auto got = file.read_at(offset, std::span(piece.data(), wanted));
    if (!got) {
      return false;
    }
    if (*got == 0) {
      end = offset;  // the file is shorter than it was
      break;
    }
    const std::string_view bytes(piece.data(), *got);
    std::size_t from = 0;
    for (auto lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', from)) {
      const bool cr = lf > 0 ? bytes[lf - 1] == '\r' : ends_in_cr;
      FileLine line{line_begin, offset + lf - (cr ? 1 : 0)};
      if (!too_long && started.size() + (lf - from) <= longest_held + 1) {
        line.held = true;
        if (started.empty()) {
          line.text = bytes.substr(from, lf - from);
        } else {
          started.append(bytes.substr(from, lf - from));
          line.text = started;
        }
        if (cr) {
          line.text.remove_suffix(1);
        }
        line.held = line.text.size() <= longest_held;
      }
      if (!line.held) {
        line.text = {};
      }
      take(line);
      started.clear();
      too_long = false;
      from = lf + 1;
      line_begin = offset + from;
    }
    const auto rest = bytes.substr(from);
    if (!too_long) {
      // One byte more may be held: a CR that the next piece's LF takes off.
      if (started.size() + rest.size() > longest_held + 1) {
        too_long = true;
        started.clear();
        started.shrink_to_fit();
      } else {
        started.append(rest);
      }
    }
    if (!bytes.empty()) {
      ends_in_cr = bytes.back() == '\r';
    }
    offset += *got;
  }
  // The piece after the last LF is a line when it is not empty.
  if (line_begin < end) {
    FileLine line{line_begin, end};
    if (!too_long && started.size() <= longest_held) {
      line.held = true;
      line.text = started;
    }
    take(line);
  }
  return true;
}

namespace {

constexpr std::size_t kTrimBlock = 4096;
constexpr std::size_t kLongestCharacter = 4;

}  // namespace

std::optional<FilePlace> trimmed_place(const platform::ReadOnlyFile& file, const FileLine& line) {
  std::array<char, kTrimBlock> block{};
  FilePlace place{line.begin, line.end};
  // Block by block from each end while the White_Space goes on: a block that is
  // all White_Space but for a character cut at its far edge goes on with the next.
  while (place.begin < place.end) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), place.end - place.begin));
    const auto got = file.read_at(place.begin, std::span(block.data(), wanted));
    if (!got || *got == 0) {
      return std::nullopt;
    }
    const std::size_t skipped = util::leading_white_space_bytes(std::string_view(block.data(), *got));
    place.begin += skipped;
    if (skipped == 0 || *got - skipped >= kLongestCharacter) {
      break;
    }
  }
  while (place.begin < place.end) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), place.end - place.begin));
    const auto got = file.read_at(place.end - wanted, std::span(block.data(), wanted));
    if (!got || *got != wanted) {
      return std::nullopt;
    }
    const std::size_t skipped = util::trailing_white_space_bytes(std::string_view(block.data(), *got));
    place.end -= skipped;
    if (skipped == 0 || *got - skipped >= kLongestCharacter) {
      break;
    }
  }
  if (place.begin >= place.end) {
    return std::nullopt;
  }
  return place;
}

}  // namespace quorvel::detection
