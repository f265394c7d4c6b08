/*
 * Writes, appends and reads files for tests and sets their modification times; write_file and
 * append_file share write_with and differ only by the O_TRUNC or O_APPEND flag.
 */
#include "support/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace quorvel::testing {
namespace {

// One write call, so a reader never sees half of what a test appends.
void write_with(const std::filesystem::path& path, std::string_view bytes, int flags) {
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path());
  }
  // O_CLOEXEC keeps the descriptor out of programs a test spawns meanwhile.
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  if (file < 0) {
    throw std::runtime_error("cannot open " + path.string());
  }
  const auto written = ::write(file, bytes.data(), bytes.size());
  ::close(file);
  // A short or failed write is reported only after the descriptor is closed, so it is closed on
  // both paths.
  if (written != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace

void write_file(const std::filesystem::path& path, std::string_view bytes) { write_with(path, bytes, O_TRUNC); }

void append_file(const std::filesystem::path& path, std::string_view bytes) { write_with(path, bytes, O_APPEND); }

void set_modified_time(const std::filesystem::path& path, std::int64_t seconds) {
  // The seconds are read as system-clock time and converted to the file clock the filesystem
  // library uses.
  std::filesystem::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace quorvel::testing
