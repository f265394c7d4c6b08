#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel::platform {

// Whole-file reading and crash-safe replacing; failures carry the system's
// error code.

// Every byte of the file. A folder, or any read error, is a failure.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// Creates or truncates `path`, writes all of `contents` and flushes it to the
// disk before returning, so a later rename never puts a partial file in
// place. A short write that cannot be completed is a failure.
std::expected<void, std::error_code> write_file_synced(const std::filesystem::path& path, std::string_view contents);

// Renames `source` over `target` in one step (both in the same folder), then
// flushes the folder so the new name survives a crash.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& target);

}  // namespace quorvel::platform
