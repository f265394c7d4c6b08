#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detection/common/file_offsets.h"
#include "platform/read_only_file.h"

namespace quorvel::detection {

// The most one windowed look reads from a file.
inline constexpr std::size_t kTailReadWindow = std::size_t{512} * 1024;

// How long a file's unfinished last line must stand, the file not growing,
// before a look judges it as it stands: a last line that never gets its line
// break is still heard.
inline constexpr std::chrono::seconds kUnfinishedLineWait{2};

// What a look does with a file found shorter than its stored offset.
enum class ShrinkRule {
  ResetAndRead,  // read from byte 0 in the same look
  ResetAndSkip,  // store 0 now, read from byte 0 at the next look
};

enum class Decoding {
  Lossy,   // invalid UTF-8 becomes U+FFFD
  Strict,  // invalid UTF-8 consumes nothing; the same bytes are tried again next time
};

struct TailReadRules {
  std::optional<std::size_t> window = kTailReadWindow;  // none: read to the end, in one look
  ShrinkRule shrink = ShrinkRule::ResetAndRead;
  Decoding decoding = Decoding::Lossy;
};

// The text appended to the file since its stored offset, possibly empty, and
// the offset advanced by the bytes consumed. The offsets' lock is held from the
// file's length and offset look-up to the offset's store, so two readers never
// consume the same bytes.
// A look consumes whole lines only: an agent may write a long line in more
// than one piece, and neither half would say anything. The file's unfinished
// last line stays unread, the file noted among the offsets' unfinished ones,
// until its line break arrives or the file has not grown for
// kUnfinishedLineWait; then it is read as it stands. A window that ends inside
// a line stops at the line's start, so the next look reads it whole, unless no
// line ends in the window at all: a line longer than the window is read a
// window at a time.
// Any failure (no such file, not a regular file, a failed read) yields no text
// and leaves the offset as it was.
std::string read_new_text(const std::filesystem::path& path, const FileOffsets& offsets, const TailReadRules& rules);

// What one look found, and whether it left bytes of the file unread (it
// filled its window, or the read gave fewer bytes than asked).
struct NewText {
  std::string text;
  bool more_left = false;
};
NewText read_new_window(const std::filesystem::path& path, const FileOffsets& offsets, const TailReadRules& rules);

// The bytes a look without a window would consume, [begin, end) of the file,
// consumed the same way (the offset is advanced to `end`, or left where it
// was, and an unfinished last line waits alike), but read `piece_bytes` at a time, so that a look costs one piece
// however much was appended. The caller reads the range again, from the file
// as it was opened, to judge it.
struct NewRange {
  platform::ReadOnlyFile file;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};
std::optional<NewRange> take_new_range(const std::filesystem::path& path, const FileOffsets& offsets,
                                       const TailReadRules& rules, std::size_t piece_bytes);

// Looks again at once, look after look, at the files whose last look left
// bytes unread, until none does: the same bytes in the same windows as one
// look a cycle would take, only sooner. `look` says whether bytes are left.
void look_again_until_read(std::vector<std::filesystem::path> unread,
                           const std::function<bool(const std::filesystem::path&)>& look);

}  // namespace quorvel::detection
