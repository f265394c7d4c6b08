#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/read_only_file.h"

namespace quorvel::detection {

// One line of a file: its text when it is at most as long as the caller
// allows, and always where it lies, [begin, end), without its LF and the CR
// right before it.
struct FileLine {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool held = false;           // `text` holds the line
  std::string_view text = {};  // valid during the call only
};

// The lines of bytes [begin, end) of the file, cut as split_lines cuts a text,
// read `piece_bytes` at a time: a line longer than `longest_held` bytes is
// handed over by its place alone, so that no more than a piece and one line of
// `longest_held` bytes is held. False when a read fails; the lines handed over
// before stay handed over.
bool for_each_file_line(const platform::ReadOnlyFile& file, std::uint64_t begin, std::uint64_t end,
                        std::size_t piece_bytes, std::size_t longest_held,
                        const std::function<void(const FileLine&)>& take);

// The line's place without the White_Space characters it starts and ends
// with, as util::trim_white_space cuts its text; empty when nothing is left.
struct FilePlace {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};
std::optional<FilePlace> trimmed_place(const platform::ReadOnlyFile& file, const FileLine& line);

}  // namespace quorvel::detection
