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

// Puts a new file holding `contents` in place of `target`, through
// `temporary` in the same folder: whatever lies at `temporary` (a file an
// earlier save left, or a link, FIFO or device put there) is removed without
// being opened or followed, the file is made afresh so that it is ours alone,
// written, flushed to the disk and renamed over `target`, and the folder is
// flushed. On any failure the temporary file is removed again and `target` is
// as it was; a short write that cannot be completed is a failure.
std::expected<void, std::error_code> replace_with_text(const std::filesystem::path& target,
                                                       const std::filesystem::path& temporary,
                                                       std::string_view contents);

// The same with the bytes and permission bits of the regular file `source`,
// which is read without waiting; anything else there is refused.
std::expected<void, std::error_code> replace_with_copy(const std::filesystem::path& target,
                                                       const std::filesystem::path& temporary,
                                                       const std::filesystem::path& source);

// Renames `source` over `target` in one step (both in the same folder), then
// flushes the folder so the new name survives a crash.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& target);

}  // namespace quorvel::platform
