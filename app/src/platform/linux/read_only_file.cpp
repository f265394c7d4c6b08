#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

namespace quorvel::platform {
namespace {

std::string last_error() { return std::system_category().message(errno); }

std::expected<off_t, std::string> file_offset(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return std::unexpected("offset out of range");
  }
  return static_cast<off_t>(offset);
}

}  // namespace

std::expected<ReadOnlyFile, std::string> ReadOnlyFile::open(const std::filesystem::path& path) {
  // O_NONBLOCK only matters for the open itself: a FIFO would otherwise wait for
  // a writer. Regular files ignore it when read.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    return std::unexpected(last_error());
  }
  ReadOnlyFile file(descriptor);
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    return std::unexpected(last_error());
  }
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected("not a regular file");
  }
  return file;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    ReadOnlyFile taken(std::move(other));
    std::swap(descriptor_, taken.descriptor_);
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

std::expected<std::uint64_t, std::string> ReadOnlyFile::size() const {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) {
    return std::unexpected(last_error());
  }
  return static_cast<std::uint64_t>(status.st_size);
}

std::expected<std::size_t, std::string> ReadOnlyFile::read_at(std::uint64_t offset, std::span<char> buffer) const {
  const auto position = file_offset(offset);
  if (!position) {
    return std::unexpected(position.error());
  }
  ssize_t got = 0;
  do {
    got = ::pread(descriptor_, buffer.data(), buffer.size(), *position);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    return std::unexpected(last_error());
  }
  return static_cast<std::size_t>(got);
}

std::expected<std::string, std::string> ReadOnlyFile::read_to_end(std::uint64_t offset) const {
  constexpr std::size_t kChunk = 64 * 1024;
  // Room for what the file holds now and a chunk more, so that a large read
  // fills one buffer and the last, empty read needs no second one.
  std::size_t room = kChunk;
  if (const auto length = size(); length && *length > offset) {
    room += static_cast<std::size_t>(*length - offset);
  }
  std::string bytes;
  bytes.reserve(room + kChunk);
  for (;;) {
    const std::size_t filled = bytes.size();
    std::expected<std::size_t, std::string> got;
    // Read straight into the new room, without filling it first.
    bytes.resize_and_overwrite(filled + room, [&](char* data, std::size_t) {
      got = read_at(offset + filled, std::span(data + filled, room));
      return filled + got.value_or(0);
    });
    if (!got) {
      return std::unexpected(got.error());
    }
    if (*got == 0) {
      return bytes;
    }
    room = kChunk;
  }
}

}  // namespace quorvel::platform
