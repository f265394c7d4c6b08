#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::platform {

// An exclusive lock on a regular file, held while this object lives. The
// kernel lets it go with the process, so a copy that crashed leaves no stale
// lock behind.
class FileLock {
 public:
  // Locks the regular file `path`, made (for the owner only) when missing,
  // without waiting. Nothing when another process holds the lock. A link, a
  // folder, a FIFO or a device at `path` is refused without being opened;
  // the error is the system's message or "not a regular file".
  static std::expected<std::optional<FileLock>, std::string> take(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int descriptor) : descriptor_(descriptor) {}

  int descriptor_ = -1;
};

}  // namespace quorvel::platform
