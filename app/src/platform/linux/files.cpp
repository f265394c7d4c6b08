#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/linux/file_descriptor.h"

namespace quorvel::platform {
namespace {

using linux_files::FileDescriptor;
using linux_files::last_error;
using linux_files::open_file;

std::expected<void, std::error_code> write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t count = ::write(fd, contents.data(), contents.size());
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
  return {};
}

// Copies every byte of the regular file `source`, and its permission bits, to
// the open file `copy`.
std::expected<void, std::error_code> copy_into(int copy, const std::filesystem::path& source) {
  FileDescriptor original = open_file(source, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!original.valid()) {
    return std::unexpected(last_error());
  }
  struct stat status {};
  if (::fstat(original.get(), &status) != 0) {
    return std::unexpected(last_error());
  }
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  if (::fchmod(copy, status.st_mode & 07777) != 0) {
    return std::unexpected(last_error());
  }
  char buffer[16384];
  while (true) {
    const ssize_t count = ::read(original.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(last_error());
    }
    if (count == 0) {
      return {};
    }
    if (auto written = write_all(copy, {buffer, static_cast<std::size_t>(count)}); !written) {
      return written;
    }
  }
}

// The one road of both replacements: a new temporary file of our own, filled
// by `fill`, flushed, and renamed over `target`; removed again on any failure.
template <typename Fill>
std::expected<void, std::error_code> replace_through_new_file(const std::filesystem::path& target,
                                                              const std::filesystem::path& temporary, Fill fill) {
  // Unlinking removes the entry itself, never what a link names, and opens
  // nothing, so a FIFO cannot stall the save.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(last_error());
  }
  // O_EXCL with O_NOFOLLOW: should anything take the name again meanwhile,
  // the open fails instead of writing into it.
  FileDescriptor file = open_file(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666);
  if (!file.valid()) {
    return std::unexpected(last_error());
  }
  const auto done = [&]() -> std::expected<void, std::error_code> {
    if (auto filled = fill(file.get()); !filled) {
      return filled;
    }
    if (::fsync(file.get()) != 0) {
      return std::unexpected(last_error());
    }
    if (auto closed = file.close(); !closed) {
      return closed;
    }
    return replace_file(temporary, target);
  }();
  if (!done) {
    ::unlink(temporary.c_str());
  }
  return done;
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

std::expected<void, std::error_code> replace_with_text(const std::filesystem::path& target,
                                                       const std::filesystem::path& temporary,
                                                       std::string_view contents) {
  return replace_through_new_file(target, temporary, [&](int file) { return write_all(file, contents); });
}

std::expected<void, std::error_code> replace_with_copy(const std::filesystem::path& target,
                                                       const std::filesystem::path& temporary,
                                                       const std::filesystem::path& source) {
  return replace_through_new_file(target, temporary, [&](int file) { return copy_into(file, source); });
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
