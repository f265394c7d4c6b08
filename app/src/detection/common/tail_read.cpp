#include "detection/common/tail_read.h"

#include <algorithm>
#include <cstdint>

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

NewText read_new_window(const std::filesystem::path& path, const FileOffsets& offsets, const TailReadRules& rules) {
  std::string bytes;
  bool more_left = false;
  {
    // The length is taken under the lock: a length taken before another
    // reader advanced the offset would look like a truncation and have the
    // whole file read, and reported, again.
    const auto map = offsets.lock();
    const auto found = map->find(path);
    std::uint64_t stored = found == map->end() ? 0 : found->second;
    // Most looks find a file as long as what was consumed: asking its length
    // spares opening a file that has nothing to read.
    if (current_file_length(path) == stored) {
      return {};
    }
    const auto file = platform::ReadOnlyFile::open(path);
    if (!file) {
      logging::debug(kTarget, "Passed over {}: {}", util::quoted_path(path), util::quoted(file.error()));
      return {};
    }
    const auto size = file->size();
    if (!size) {
      logging::debug(kTarget, "Passed over {}: {}", util::quoted_path(path), util::quoted(size.error()));
      return {};
    }
    if (*size < stored) {
      // Truncated, or replaced by a shorter file.
      (*map)[path] = 0;
      logging::debug(kTarget, "{} is shorter than what was read: reset to its start", util::quoted_path(path));
      if (rules.shrink == ShrinkRule::ResetAndSkip) {
        return {};
      }
      stored = 0;
    }
    if (stored >= *size) {
      return {};
    }
    auto read = read_bytes(*file, stored, *size, rules);
    if (!read) {
      logging::debug(kTarget, "Reading {} failed", util::quoted_path(path));
      return {};
    }
    if (rules.decoding == Decoding::Strict && !util::is_valid_utf8(*read)) {
      logging::debug(kTarget, "Passed over {}: its new text is not UTF-8", util::quoted_path(path));
      return {};
    }
    bytes = std::move(*read);
    (*map)[path] = stored + bytes.size();
    more_left = !bytes.empty() && stored + bytes.size() < *size;
  }
  // Text that is UTF-8 already, nearly all of it, is handed on as it is.
  if (rules.decoding == Decoding::Lossy && !util::is_valid_utf8(bytes)) {
    return {util::to_utf8_lossy(bytes), more_left};
  }
  return {std::move(bytes), more_left};
}

}  // namespace quorvel::detection
