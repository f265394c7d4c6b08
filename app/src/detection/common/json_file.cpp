#include "detection/common/json_file.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "detection/common/json_scanner.h"
#include "platform/read_only_file.h"

namespace quorvel::detection {

std::optional<JsonLook> read_json_file(const std::filesystem::path& path, const JsonKeys& keys,
                                       std::size_t chunk_bytes) {
  // Opened as the tail read opens its files, so a FIFO or device slipped in
  // under the name can never stall the worker.
  const auto file = platform::ReadOnlyFile::open(path);
  if (!file) {
    return std::nullopt;
  }
  JsonMemberScanner scanner(keys);
  std::vector<char> chunk(chunk_bytes);
  std::uint64_t offset = 0;
  while (true) {
    const auto got = file->read_at(offset, chunk);
    if (!got) {
      return std::nullopt;
    }
    if (*got == 0) {
      return scanner.finish();
    }
    offset += *got;
    if (!scanner.feed(std::string_view(chunk.data(), *got))) {
      return std::nullopt;  // no later byte can make it JSON
    }
  }
}

}  // namespace quorvel::detection
