#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace quorvel::platform {

// A regular file opened for reading only, leaving other processes free to go on
// writing, renaming or deleting it. Closed when destroyed.
class ReadOnlyFile {
 public:
  // Fails for anything but a regular file, without waiting: opening a FIFO or a
  // device never stalls the caller.
  static std::expected<ReadOnlyFile, std::string> open(const std::filesystem::path& path);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // The file's current length.
  std::expected<std::uint64_t, std::string> size() const;

  // One read call from byte `offset`: the number of bytes it delivered, which
  // may be fewer than the buffer holds.
  std::expected<std::size_t, std::string> read_at(std::uint64_t offset, std::span<char> buffer) const;

  // Everything from byte `offset` to the end as it is now, which may lie
  // beyond an earlier size() if the file grew meanwhile.
  std::expected<std::string, std::string> read_to_end(std::uint64_t offset) const;

 private:
  explicit ReadOnlyFile(int descriptor) : descriptor_(descriptor) {}

  int descriptor_ = -1;
};

}  // namespace quorvel::platform
