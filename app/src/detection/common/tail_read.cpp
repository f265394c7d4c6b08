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
// offset to read from (after the shrink rule), the size seen, and the length
// up to which an unfinished last line has stood long enough to be read as it
// stands.
struct LookStart {
  platform::ReadOnlyFile file;
  std::uint64_t from = 0;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> settled_length;
};

std::optional<LookStart> start_look(const std::filesystem::path& path, FileOffsets::Table& table,
                                    const FileOffsets& offsets, const TailReadRules& rules) {
  auto& map = table.offsets;
  const auto found = map.find(path);
  std::uint64_t stored = found == map.end() ? 0 : found->second;
  // Most looks find a file as long as what was consumed: asking its length
  // spares opening a file that has nothing to read.
  const auto length = current_file_length(path);
  std::optional<std::uint64_t> settled_length;
  if (const auto unfinished = table.unfinished.find(path); unfinished != table.unfinished.end()) {
    if (length == unfinished->second.length) {
      if (offsets.now() - unfinished->second.since < kUnfinishedLineWait) {
        return std::nullopt;  // nothing new, and the line may still be being written
      }
      settled_length = length;
    }
    table.unfinished.erase(unfinished);  // this look decides afresh
  }
  if (length == stored) {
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
    FileOffsets::store(map, path, 0);
    logging::debug(kTarget, "{} is shorter than what was read: reset to its start", util::quoted_path(path));
    if (rules.shrink == ShrinkRule::ResetAndSkip) {
      return std::nullopt;
    }
    stored = 0;
  }
  if (stored >= *size) {
    return std::nullopt;
  }
  return LookStart{std::move(*file), stored, *size, settled_length};
}

// Where a look that read up to the file's end as it saw it, `read_end`, stops
// consuming: after its last line break, `lines_end`, or past what stood
// unchanged long enough.
std::uint64_t end_of_whole_lines(const LookStart& start, std::uint64_t lines_end, std::uint64_t read_end) {
  if (!start.settled_length) {
    return lines_end;
  }
  return std::max(lines_end, std::min(*start.settled_length, read_end));
}

// Notes the file's unfinished last line, for the detector to come back to,
// when the look stopped short of what it read.
void note_unfinished_line(FileOffsets::Table& table, const std::filesystem::path& path, const FileOffsets& offsets,
                          std::uint64_t end, std::uint64_t read_end) {
  if (end < read_end) {
    table.unfinished.insert_or_assign(path, FileOffsets::UnfinishedLine{read_end, offsets.now()});
  }
}

// Where the last line break of `bytes`, read from `from`, ends; `otherwise` when they hold none.
std::uint64_t after_last_line_break(std::string_view bytes, std::uint64_t from, std::uint64_t otherwise) {
  const auto last = bytes.rfind('\n');
  return last == std::string_view::npos ? otherwise : from + last + 1;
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

// Whether bytes [begin, end) of the file are UTF-8, read a piece at a time
// into `piece`: a character a piece cuts is judged with the next piece.
bool is_utf8_range(const platform::ReadOnlyFile& file, std::uint64_t begin, std::uint64_t end, std::span<char> piece) {
  std::size_t unfinished = 0;
  for (std::uint64_t offset = begin; offset < end;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size() - unfinished, end - offset));
    const auto got = file.read_at(offset, piece.subspan(unfinished, wanted));
    if (!got || *got == 0) {
      return false;
    }
    const std::string_view bytes(piece.data(), unfinished + *got);
    offset += *got;
    unfinished = unfinished_utf8_bytes(bytes);
    if (!util::is_valid_utf8(bytes.substr(0, bytes.size() - unfinished))) {
      return false;
    }
    std::copy(bytes.end() - static_cast<std::ptrdiff_t>(unfinished), bytes.end(), piece.begin());
  }
  return unfinished == 0;
}

}  // namespace

NewText read_new_window(const std::filesystem::path& path, const FileOffsets& offsets, const TailReadRules& rules) {
  std::string bytes;
  bool more_left = false;
  {
    // The length is taken under the lock: a length taken before another
    // reader advanced the offset would look like a truncation and have the
    // whole file read, and reported, again.
    const auto table = offsets.lock();
    const auto start = start_look(path, *table, offsets, rules);
    if (!start) {
      return {};
    }
    auto read = read_bytes(start->file, start->from, start->size, rules);
    if (!read) {
      logging::debug(kTarget, "Reading {} failed", util::quoted_path(path));
      return {};
    }
    const std::uint64_t read_end = start->from + read->size();
    const std::uint64_t lines_end = after_last_line_break(*read, start->from, start->from);
    std::uint64_t end = 0;
    if (read_end < start->size) {
      // The window ends before the file does: the line it cuts is read whole next time.
      end = lines_end > start->from ? lines_end : read_end;
      more_left = end > start->from;
    } else {
      end = end_of_whole_lines(*start, lines_end, read_end);
    }
    read->resize(end - start->from);
    if (rules.decoding == Decoding::Strict && !util::is_valid_utf8(*read)) {
      logging::debug(kTarget, "Passed over {}: its new text is not UTF-8", util::quoted_path(path));
      return {};
    }
    if (!more_left) {
      note_unfinished_line(*table, path, offsets, end, read_end);
    }
    bytes = std::move(*read);
    FileOffsets::store(table->offsets, path, end);
  }
  // Text that is UTF-8 already, nearly all of it, is handed on as it is.
  if (rules.decoding == Decoding::Lossy && !util::is_valid_utf8(bytes)) {
    return {util::to_utf8_lossy(bytes), more_left};
  }
  return {std::move(bytes), more_left};
}

std::optional<NewRange> take_new_range(const std::filesystem::path& path, const FileOffsets& offsets,
                                       const TailReadRules& rules, std::size_t piece_bytes) {
  const auto table = offsets.lock();
  auto start = start_look(path, *table, offsets, rules);
  if (!start) {
    return std::nullopt;
  }
  // Read to the end as it is now, as a look without a window does, a piece at
  // a time, to find where the last whole line ends.
  std::vector<char> piece(piece_bytes);
  std::uint64_t read_end = start->from;
  std::uint64_t lines_end = start->from;
  while (true) {
    const auto got = start->file.read_at(read_end, std::span(piece));
    if (!got) {
      logging::debug(kTarget, "Reading {} failed", util::quoted_path(path));
      return std::nullopt;
    }
    if (*got == 0) {
      break;
    }
    lines_end = after_last_line_break(std::string_view(piece.data(), *got), read_end, lines_end);
    read_end += *got;
  }
  const std::uint64_t end = end_of_whole_lines(*start, lines_end, read_end);
  if (rules.decoding == Decoding::Strict && !is_utf8_range(start->file, start->from, end, piece)) {
    logging::debug(kTarget, "Passed over {}: its new text is not UTF-8", util::quoted_path(path));
    return std::nullopt;
  }
  note_unfinished_line(*table, path, offsets, end, read_end);
  if (end == start->from) {
    return std::nullopt;
  }
  FileOffsets::store(table->offsets, path, end);
  return NewRange{std::move(start->file), start->from, end};
}

}  // namespace quorvel::detection
