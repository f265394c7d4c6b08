#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/linux/file_descriptor.h"

namespace quorvel::platform {
namespace {

using linux_files::FileDescriptor;
using linux_files::open_file;

std::string last_error_text() { return std::system_category().message(errno); }

// Why an entry that is there cannot be the lock file, before it is opened.
std::optional<std::string> unusable(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) {
    return std::system_category().message(ELOOP);  // what O_NOFOLLOW says of a link
  }
  if (S_ISDIR(status.st_mode)) {
    return std::system_category().message(EISDIR);
  }
  if (!S_ISREG(status.st_mode)) {
    return "not a regular file";
  }
  return std::nullopt;
}

// The lock file made anew, or the regular file already there; anything else
// is looked at, never opened, and looked at again once open in case it was
// swapped in between.
std::expected<FileDescriptor, std::string> open_lock_file(const std::filesystem::path& path) {
  FileDescriptor file = open_file(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
  if (file.valid()) {
    return file;
  }
  if (errno != EEXIST) {
    return std::unexpected(last_error_text());
  }
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    return std::unexpected(last_error_text());
  }
  if (auto problem = unusable(status)) {
    return std::unexpected(*problem);
  }
  file = open_file(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!file.valid()) {
    return std::unexpected(last_error_text());
  }
  if (::fstat(file.get(), &status) != 0) {
    return std::unexpected(last_error_text());
  }
  if (auto problem = unusable(status)) {
    return std::unexpected(*problem);
  }
  return file;
}

}  // namespace

std::expected<std::optional<FileLock>, std::string> FileLock::take(const std::filesystem::path& path) {
  auto file = open_lock_file(path);
  if (!file) {
    return std::unexpected(file.error());
  }
  if (::flock(file->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return std::nullopt;
    }
    return std::unexpected(last_error_text());
  }
  return FileLock(file->release());
}

FileLock::FileLock(FileLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  std::swap(descriptor_, other.descriptor_);
  return *this;
}

FileLock::~FileLock() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

}  // namespace quorvel::platform
