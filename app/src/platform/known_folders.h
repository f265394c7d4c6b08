#pragma once

#include <filesystem>
#include <optional>

namespace quorvel::platform {

enum class KnownFolder {
  Profile,         // the user's home folder
  RoamingAppData,  // per-user settings: XDG config home
  LocalAppData,    // per-user data: XDG data home
};

// Empty when the folder cannot be determined; callers decide what that means.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

}  // namespace quorvel::platform
