#include "platform/process_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace quorvel::platform {
namespace {

bool is_pid(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The name of the file the process runs. The kernel marks a file replaced
// since the start (an updated agent) with " (deleted)"; the name is still the one.
std::optional<std::string> executable_name(const std::filesystem::path& process) {
  std::array<char, 4096> target{};
  const auto length = readlink((process / "exe").c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
    return std::nullopt;
  }
  std::string_view path(target.data(), static_cast<std::size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) {
    path.remove_suffix(kDeleted.size());
  }
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    return std::nullopt;
  }
  return std::string(name);
}

// The whole of a short /proc file. Plain reads: a process that ends meanwhile
// makes them fail with ESRCH, which the standard streams would throw.
std::optional<std::string> small_file(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string content;
  std::array<char, 1024> buffer{};
  ssize_t got = 0;
  while ((got = read(fd, buffer.data(), buffer.size())) > 0) {
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(fd);
  if (got < 0) {
    return std::nullopt;
  }
  return content;
}

// An ended process that its parent has not collected yet: it no longer runs,
// and it has no executable any more either.
bool has_ended(const std::filesystem::path& process) {
  const auto stat = small_file(process / "stat");
  // "pid (name) state ...": the name may hold anything, parentheses included.
  const auto name_end = stat ? stat->rfind(')') : std::string::npos;
  if (name_end == std::string::npos || name_end + 2 >= stat->size()) {
    return true;
  }
  const char state = (*stat)[name_end + 2];
  return state == 'Z' || state == 'X';
}

// The kernel's short name, for processes whose executable we may not see
// (other users' processes, kernel threads).
std::optional<std::string> command_name(const std::filesystem::path& process) {
  if (has_ended(process)) {
    return std::nullopt;
  }
  auto name = small_file(process / "comm");
  if (name && name->ends_with('\n')) {
    name->pop_back();
  }
  if (!name || name->empty()) {
    return std::nullopt;
  }
  return name;
}

// One line per process: a line break inside a name would start a line of its own.
std::string on_one_line(std::string name) {
  std::ranges::replace_if(
      name, [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return name;
}

}  // namespace

std::string process_list_csv() {
  std::string out;
  // A process may end while it is being read: it is then simply left out.
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::path& process = it->path();
    const std::string pid = process.filename().string();
    if (!is_pid(pid)) {
      continue;
    }
    auto name = executable_name(process);
    if (!name) {
      name = command_name(process);
    }
    if (!name) {
      continue;
    }
    out += '"';
    out += on_one_line(std::move(*name));
    out += "\",\"";
    out += pid;
    out += "\"\n";
  }
  return out;
}

}  // namespace quorvel::platform
