#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace quorvel::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Closes the descriptor on every path out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closing can report a late write error (on network file systems, say).
  std::expected<void, std::error_code> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      return std::unexpected(last_error());
    }
    return {};
  }

 private:
  int fd_;
};

FileDescriptor open_file(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return FileDescriptor(fd);
}

}  // namespace

std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  const auto refused = [](ReadFailure::Kind kind, std::error_code error = {}) {
    return std::unexpected(ReadFailure{kind, error});
  };
  struct stat status {};
  // Looked at before it is opened: opening a device can have effects of its own.
  if (::stat(path.c_str(), &status) != 0) {
    return refused(ReadFailure::Kind::System, last_error());
  }
  if (S_ISDIR(status.st_mode)) {
    return refused(ReadFailure::Kind::System, std::make_error_code(std::errc::is_a_directory));
  }
  if (!S_ISREG(status.st_mode)) {
    return refused(ReadFailure::Kind::NotRegular);
  }
  // Without waiting all the same, should a FIFO take the file's place meanwhile.
  FileDescriptor file = open_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!file.valid()) {
    return refused(ReadFailure::Kind::System, last_error());
  }
  if (::fstat(file.get(), &status) != 0) {
    return refused(ReadFailure::Kind::System, last_error());
  }
  if (!S_ISREG(status.st_mode)) {
    return refused(ReadFailure::Kind::NotRegular);
  }
  if (static_cast<std::uintmax_t>(status.st_size) > limit) {
    return refused(ReadFailure::Kind::TooLarge);
  }
  std::string contents;
  char buffer[16384];
  while (true) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return refused(ReadFailure::Kind::System, last_error());
    }
    if (count == 0) {
      return contents;
    }
    if (static_cast<std::size_t>(count) > limit - contents.size()) {  // it grew since it was measured
      return refused(ReadFailure::Kind::TooLarge);
    }
    contents.append(buffer, static_cast<std::size_t>(count));
  }
}

std::expected<void, std::error_code> write_file_synced(const std::filesystem::path& path, std::string_view contents) {
  FileDescriptor file = open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!file.valid()) {
    return std::unexpected(last_error());
  }
  while (!contents.empty()) {
    const ssize_t count = ::write(file.get(), contents.data(), contents.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(last_error());
    }
    if (count == 0) {  // no progress and no reason given: never loop on it
      return std::unexpected(std::make_error_code(std::errc::io_error));
    }
    contents.remove_prefix(static_cast<std::size_t>(count));
  }
  if (::fsync(file.get()) != 0) {
    return std::unexpected(last_error());
  }
  return file.close();
}

std::expected<void, std::error_code> copy_file_synced(const std::filesystem::path& source,
                                                      const std::filesystem::path& target) {
  std::error_code error;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    return std::unexpected(error);
  }
  FileDescriptor copy = open_file(target, O_WRONLY);
  if (!copy.valid()) {
    return std::unexpected(last_error());
  }
  if (::fsync(copy.get()) != 0) {
    return std::unexpected(last_error());
  }
  return copy.close();
}

std::expected<void, std::error_code> replace_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& target) {
  if (::rename(source.c_str(), target.c_str()) != 0) {
    return std::unexpected(last_error());
  }
  // The rename has happened; flushing the folder only makes it last through a
  // crash, and some file systems cannot flush a folder at all, so a failure
  // here is not the save's failure.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  if (FileDescriptor directory = open_file(folder, O_RDONLY | O_DIRECTORY); directory.valid()) {
    ::fsync(directory.get());
  }
  return {};
}

}  // namespace quorvel::platform
