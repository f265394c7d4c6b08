#include "app/instance_lock.h"

#include <fmt/format.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "logging/log.h"
#include "logging/targets.h"
#include "settings/config_dir.h"
#include "util/quoted.h"

namespace quorvel::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLockFileName = "quorvel.lock";

// The lock at `path`, nothing when another copy holds it, or why it cannot be had.
std::expected<std::optional<platform::FileLock>, std::string> lock_at(const fs::path& path) {
  auto taken = platform::FileLock::take(path);
  if (!taken) {
    return std::unexpected(fmt::format("cannot lock {}: {}", util::quoted_path(path), taken.error()));
  }
  return std::move(*taken);
}

std::expected<std::optional<platform::FileLock>, std::string> lock_in_runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || !fs::path(runtime).is_absolute()) {
    return std::unexpected("no XDG_RUNTIME_DIR");
  }
  return lock_at(fs::path(runtime) / kLockFileName);
}

// Start-up has not made the settings folder yet when the lock is taken.
fs::path settings_folder_lock() {
  const fs::path folder = settings::config_dir();
  std::error_code ignored;  // a folder that cannot be made fails the lock, which says why
  fs::create_directories(folder, ignored);
  return folder / kLockFileName;
}

}  // namespace

InstanceLock InstanceLock::take() {
  auto taken = lock_in_runtime_folder();
  if (!taken) {
    const std::string runtime_problem = taken.error();
    const fs::path fallback = settings_folder_lock();
    taken = lock_at(fallback);
    if (!taken) {
      logging::warn(logging::targets::kShell,
                    "Quorvel does not start: without a session bus only a lock file keeps a second copy out, and "
                    "none could be had: {}; {}",
                    runtime_problem, taken.error());
      return {};
    }
    logging::warn(logging::targets::kShell, "{}; the lock file {} keeps a second copy out instead", runtime_problem,
                  util::quoted_path(fallback));
  }
  InstanceLock lock;
  lock.state_ = taken->has_value() ? State::Held : State::HeldElsewhere;
  lock.lock_ = std::move(*taken);
  return lock;
}

}  // namespace quorvel::app
