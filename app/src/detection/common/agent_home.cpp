/*
 * Finds an agent's folder: the environment variable's non-empty UTF-8 value as given, else the
 * named folder under the user's profile folder, else nothing.
 */
#include "detection/common/agent_home.h"

#include <cstdlib>

#include "platform/known_folders.h"
#include "util/utf8.h"

namespace quorvel::detection {

std::optional<std::filesystem::path> agent_home(const char* variable, std::string_view folder) {
  if (const char* value = std::getenv(variable); value != nullptr && *value != '\0' && util::is_valid_utf8(value)) {
    return std::filesystem::path(value);
  }
  if (const auto home = platform::known_folder(platform::KnownFolder::Profile)) {
    return *home / folder;
  }
  return std::nullopt;
}

}  // namespace quorvel::detection
