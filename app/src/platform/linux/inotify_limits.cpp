/*
 * Turns inotify error numbers into text and, for the two system limits that text can name, builds
 * a note that gives the limit's current value and a sysctl command to raise it. Each limit is read
 * from its system file and its user-namespace file, and when both read, the lower one holds.
 */
#include "platform/linux/inotify_limits.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/change_feed.h"

namespace quorvel::platform {
namespace {

struct Limit {
  std::string_view reason;
  std::string_view name;
  std::string_view file;
  std::string_view namespace_file;  // the same limit in this user namespace, at most the system's
  long suggested;                   // what desktops that run editors commonly set
};

constexpr Limit kInstances{kInstanceLimitReason, "fs.inotify.max_user_instances",
                           "/proc/sys/fs/inotify/max_user_instances", "/proc/sys/user/max_inotify_instances", 512};
constexpr Limit kWatches{kWatchLimitReason, "fs.inotify.max_user_watches", "/proc/sys/fs/inotify/max_user_watches",
                         "/proc/sys/user/max_inotify_watches", 524288};

std::optional<long> read_value(std::string_view file) {
  std::ifstream in{std::string(file)};
  long value = 0;
  // A missing file or text that is not a number gives nullopt.
  if (in >> value) {
    return value;
  }
  return std::nullopt;
}

// The value that holds here: inside a user namespace, the lower of the two.
std::optional<long> value_of(const Limit& limit) {
  const auto system = read_value(limit.file);
  const auto here = read_value(limit.namespace_file);
  if (system && here) {
    return std::min(*system, *here);
  }
  // When only one of the two reads, that one holds; when neither reads, the value is unknown.
  return system ? system : here;
}

}  // namespace

std::string inotify_error_text(int error) {
  switch (error) {
    case EMFILE:
      return std::string(kInstanceLimitReason);
    case ENOSPC:
      return std::string(kWatchLimitReason);
    case ENAMETOOLONG:
      return "folder tree too deep to watch";
    default:
      return std::system_category().message(error);
  }
}

std::optional<std::string> system_limit_note(std::string_view reason) {
  for (const Limit* limit : {&kInstances, &kWatches}) {
    // Matched on the exact reason text, so only the texts inotify_error_text gives for EMFILE and
    // ENOSPC get a note.
    if (reason != limit->reason) {
      continue;
    }
    const auto value = value_of(*limit);
    // At least the common value, and double the current one: 8192 watches gives 524288, 1048576
    // gives 2097152, and an unknown value gives 524288.
    const long raised = std::max(limit->suggested, 2 * value.value_or(0));
    return fmt::format(
        "{} ({}) reached: folders that cannot be watched are walked until it is raised, with: sudo sysctl {}={}",
        limit->name, value ? std::to_string(*value) : std::string("unknown"), limit->name, raised);
  }
  return std::nullopt;
}

}  // namespace quorvel::platform
