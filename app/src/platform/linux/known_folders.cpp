#include "platform/known_folders.h"

#include <cstdlib>

namespace quorvel::platform {
namespace {

// Only absolute values count: a relative one would make every path depend on
// the current folder, which the XDG rules reject too.
std::optional<std::filesystem::path> absolute_from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  std::filesystem::path path(value);
  if (!path.is_absolute()) {
    return std::nullopt;
  }
  return path;
}

std::optional<std::filesystem::path> xdg_or_home(const char* variable, const char* below_home) {
  if (auto xdg = absolute_from_environment(variable)) {
    return xdg;
  }
  if (auto home = absolute_from_environment("HOME")) {
    return *home / below_home;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::Profile:
      return absolute_from_environment("HOME");
    case KnownFolder::RoamingAppData:
      return xdg_or_home("XDG_CONFIG_HOME", ".config");
    case KnownFolder::LocalAppData:
      return xdg_or_home("XDG_DATA_HOME", ".local/share");
  }
  return std::nullopt;
}

}  // namespace quorvel::platform
