#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "detection/common/json_members.h"
#include "platform/read_only_file.h"

namespace quorvel::detection {

// The members under `keys` of a whole file, judged as a JSON line is: one JSON
// value in UTF-8, apart from JSON white space. It is read `chunk_bytes` at a
// time, so a file of any size costs one chunk and the members kept. Empty when
// the file cannot be opened or read to its end, or is not such a value.
std::optional<JsonLook> read_json_file(const std::filesystem::path& path, const JsonKeys& keys,
                                       std::size_t chunk_bytes = 64 * 1024);

// The same for bytes [begin, end) of an open file, or up to its end when that comes first.
std::optional<JsonLook> read_json_range(const platform::ReadOnlyFile& file, std::uint64_t begin, std::uint64_t end,
                                        const JsonKeys& keys, std::size_t chunk_bytes = 64 * 1024);

}  // namespace quorvel::detection
