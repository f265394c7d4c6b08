#include "detection/common/tail_read.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "logging/log.h"
#include "logging/targets.h"
#include "platform/read_only_file.h"
#include "util/quoted.h"
#include "util/utf8.h"

namespace quorvel::detection {
namespace {

constexpr std::string_view kTarget = logging::targets::kDetection;

std::optional<std::string> read_bytes(const platform::ReadOnlyFile& file, std::uint64_t from, std::uint64_t size,
                                      const TailReadRules& rules) {
  if (!rules.window) {
    auto bytes = file.read_to_end(from);
    return bytes ? std::optional(std::move(*bytes)) : std::nullopt;
  }
  // One read call, straight into the buffer; it may deliver fewer bytes than asked.
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size - from, *rules.window));
  std::string bytes;
  std::expected<std::size_t, std::string> got;
  bytes.resize_and_overwrite(wanted, [&](char* data, std::size_t) {
    got = file.read_at(from, std::span(data, wanted));
    return got.value_or(0);
  });
  if (!got) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::string read_new_text(const std::filesystem::path& path, const FileOffsets& offsets, const TailReadRules& rules) {
  return read_new_window(path, offsets, rules).text;
}

void look_again_until_read(std::vector<std::filesystem::path> unread,
                           const std::function<bool(const std::filesystem::path&)>& look) {
  while (!unread.empty()) {
    std::vector<std::filesystem::path> still;
    for (const auto& path : unread) {
      if (look(path)) {
        still.push_back(path);
      }
    }
    unread = std::move(still);
  }
}

namespace {

// Where a look starts, found under the offsets' lock: the open file, the
// offset to read from (after the shrink rule) and the size seen.
struct LookStart {
  platform::ReadOnlyFile file;
  std::uint64_t from = 0;
  std::uint64_t size = 0;
};

std::optional<LookStart> start_look(const std::filesystem::path& path, FileOffsets::Map& map,
                                    const TailReadRules& rules) {
  const auto found = map.find(path);
  std::uint64_t stored = found == map.end() ? 0 : found->second;
  // Most looks find a file as long as what was consumed: asking its length
  // spares opening a file that has nothing to read.
  if (current_file_length(path) == stored) {
    return std::nullopt;
  }
  auto file = platform::ReadOnlyFile::open(path);
  if (!file) {
    logging::debug(kTarget, "Passed over {}: {}", util::quoted_path(path), util::quoted(file.error()));
    return std::nullopt;
  }
  const auto size = file->size();
  if (!size) {
    logging::debug(kTarget, "Passed over {}: {}", util::quoted_path(path), util::quoted(size.error()));
    return std::nullopt;
  }
  if (*size < stored) {
    // Truncated, or replaced by a shorter file.
    map[path] = 0;
    logging::debug(kTarget, "{} is shorter than what was read: reset to its start", util::quoted_path(path));
    if (rules.shrink == ShrinkRule::ResetAndSkip) {
      return std::nullopt;
    }
    stored = 0;
  }
  if (stored >= *size) {
    return std::nullopt;
  }
  return LookStart{std::move(*file), stored, *size};
}

// How many bytes at the end of `bytes` begin a UTF-8 sequence that goes on
// past it: they are judged with the bytes that follow.
std::size_t unfinished_utf8_bytes(std::string_view bytes) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) != 0x80) {
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return length > back ? back : 0;
    }
  }
  return 0;
}

}  // namespace

NewText read_new_window(const std::filesystem::path& path, const FileOffsets& offsets, const TailReadRules& rules) {
  std::string bytes;
  bool more_left = false;
  {
    // The length is taken under the lock: a length taken before another
    // reader advanced the offset would look like a truncation and have the
    // whole file read, and reported, again.
    const auto map = offsets.lock();
    const auto start = start_look(path, *map, rules);
    if (!start) {
      return {};
    }
    auto read = read_bytes(start->file, start->from, start->size, rules);
    if (!read) {
      logging::debug(kTarget, "Reading {} failed", util::quoted_path(path));
      return {};
    }
    if (rules.decoding == Decoding::Strict && !util::is_valid_utf8(*read)) {
      logging::debug(kTarget, "Passed over {}: its new text is not UTF-8", util::quoted_path(path));
      return {};
    }
    bytes = std::move(*read);
    (*map)[path] = start->from + bytes.size();
    more_left = !bytes.empty() && start->from + bytes.size() < start->size;
  }
  // Text that is UTF-8 already, nearly all of it, is handed on as it is.
  if (rules.decoding == Decoding::Lossy && !util::is_valid_utf8(bytes)) {
    return {util::to_utf8_lossy(bytes), more_left};
  }
  return {std::move(bytes), more_left};
}

std::optional<NewRange> take_new_range(const std::filesystem::path& path, const FileOffsets& offsets,
                                       const TailReadRules& rules, std::size_t piece_bytes) {
  const auto map = offsets.lock();
  auto start = start_look(path, *map, rules);
  if (!start) {
    return std::nullopt;
  }
  // Read to the end as it is now, as a look without a window does, a piece at a time.
  std::vector<char> piece(piece_bytes);
  std::uint64_t end = start->from;
  std::size_t unfinished = 0;  // bytes of a character that the next piece ends
  while (true) {
    const auto got = start->file.read_at(end, std::span(piece.data() + unfinished, piece.size() - unfinished));
    if (!got) {
      logging::debug(kTarget, "Reading {} failed", util::quoted_path(path));
      return std::nullopt;
    }
    const std::string_view bytes(piece.data(), unfinished + *got);
    if (*got == 0) {
      unfinished = bytes.size();
      break;
    }
    end += *got;
    unfinished = unfinished_utf8_bytes(bytes);
    if (rules.decoding == Decoding::Strict && !util::is_valid_utf8(bytes.substr(0, bytes.size() - unfinished))) {
      unfinished = 1;  // fails the test below
      break;
    }
    std::copy(bytes.end() - static_cast<std::ptrdiff_t>(unfinished), bytes.end(), piece.begin());
  }
  if (rules.decoding == Decoding::Strict && unfinished != 0) {
    logging::debug(kTarget, "Passed over {}: its new text is not UTF-8", util::quoted_path(path));
    return std::nullopt;
  }
  if (end == start->from) {
    return std::nullopt;
  }
  (*map)[path] = end;
  return NewRange{std::move(start->file), start->from, end};
}

}  // namespace quorvel::detection
