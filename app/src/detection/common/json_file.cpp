#include "detection/common/json_file.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "detection/common/json_scanner.h"

namespace quorvel::detection {

std::optional<JsonLook> read_json_range(const platform::ReadOnlyFile& file, std::uint64_t begin, std::uint64_t end,
                                        const JsonKeys& keys, std::size_t chunk_bytes) {
  JsonMemberScanner scanner(keys);
  std::vector<char> chunk(chunk_bytes);
  for (std::uint64_t offset = begin; offset < end;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - offset));
    const auto got = file.read_at(offset, std::span(chunk.data(), wanted));
    if (!got) {
      return std::nullopt;
    }
    if (*got == 0) {
      break;  // the end of the file came first
    }
    offset += *got;
    if (!scanner.feed(std::string_view(chunk.data(), *got))) {
      return std::nullopt;  // no later byte can make it JSON
    }
  }
  return scanner.finish();
}

std::optional<JsonLook> read_json_file(const std::filesystem::path& path, const JsonKeys& keys,
                                       std::size_t chunk_bytes) {
  // Opened as the tail read opens its files, so a FIFO or device slipped in
  // under the name can never stall the worker.
  const auto file = platform::ReadOnlyFile::open(path);
  if (!file) {
    return std::nullopt;
  }
  return read_json_range(*file, 0, std::numeric_limits<std::uint64_t>::max(), keys, chunk_bytes);
}

}  // namespace quorvel::detection
