#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "detection/common/file_offsets.h"

namespace quorvel::detection {

// The most one windowed look reads from a file.
inline constexpr std::size_t kTailReadWindow = std::size_t{512} * 1024;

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
// Any failure (no such file, not a regular file, a failed read) yields no text
// and leaves the offset as it was.
std::string read_new_text(const std::filesystem::path& path, const FileOffsets& offsets, const TailReadRules& rules);

}  // namespace quorvel::detection
