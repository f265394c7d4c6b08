#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel::platform {

// Whole-file reading and crash-safe replacing; failures carry the system's
// error code.

// Why read_regular_file gave no bytes.
struct ReadFailure {
  enum class Kind {
    System,      // the system refused: `error` says why (no such file, no access, a folder...)
    NotRegular,  // a FIFO, a device or a socket, links followed
    TooLarge,    // more bytes than the limit
  };
  Kind kind;
  std::error_code error;
};

// Every byte of a regular file of at most `limit` bytes. Anything else is
// refused before it is opened, and the open never waits, so a FIFO or a device
// cannot stall the caller; nothing past the limit is read, so neither a huge
// file nor a link to an endless device can fill the memory.
std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, std::size_t limit);

// Creates or truncates `path`, writes all of `contents` and flushes it to the
// disk before returning, so a later rename never puts a partial file in
// place. A short write that cannot be completed is a failure.
std::expected<void, std::error_code> write_file_synced(const std::filesystem::path& path, std::string_view contents);

// Copies the regular file `source` over `target` (created or replaced, with the
// source's permission bits) and flushes the copy to the disk, so that it exists
// whole before the caller goes on to replace the source.
std::expected<void, std::error_code> copy_file_synced(const std::filesystem::path& source,
                                                      const std::filesystem::path& target);

// Renames `source` over `target` in one step (both in the same folder), then
// flushes the folder so the new name survives a crash.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& target);

}  // namespace quorvel::platform
