#include "settings/config_dir.h"

#include <system_error>

#include "platform/known_folders.h"

namespace quorvel::settings {

std::filesystem::path config_dir() {
  const std::filesystem::path base =
      platform::known_folder(platform::KnownFolder::RoamingAppData).value_or(std::filesystem::path("."));
  std::filesystem::path main = base / "Quorvel";
  std::filesystem::path older = base / "Belvik";
  std::error_code unknown;  // a name that cannot be looked at counts as absent
  if (std::filesystem::exists(main, unknown)) {
    return main;
  }
  if (std::filesystem::exists(older, unknown)) {
    return older;
  }
  return main;
}

}  // namespace quorvel::settings
