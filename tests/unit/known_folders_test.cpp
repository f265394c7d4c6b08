/*
 * Checks that known_folder answers Profile, RoamingAppData and LocalAppData from HOME,
 * XDG_CONFIG_HOME and XDG_DATA_HOME. The rows show that an absolute XDG value is used as it
 * stands, while a relative or empty one falls back to .config or .local/share under HOME. A
 * missing or non-absolute HOME gives std::nullopt, but an absolute XDG_CONFIG_HOME still gives the
 * roaming folder.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvel::platform {
namespace {

// A null pointer leaves that variable unset; std::nullopt means the folder must be reported
// unknown.
struct FolderCase {
  const char* home;
  const char* config_home;
  const char* data_home;
  std::optional<std::filesystem::path> profile;
  std::optional<std::filesystem::path> roaming;
  std::optional<std::filesystem::path> local;
};

// Overwrites with flag 1 and unsets on null, so nothing from an earlier row leaks into the next.
void set_or_unset(const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); }

TEST(KnownFolders, FollowTheXdgRulesAndReportUnknown) {
  const FolderCase cases[] = {
      {"/home/ada", nullptr, nullptr, "/home/ada", "/home/ada/.config", "/home/ada/.local/share"},
      {"/home/ada", "/cfg", "/data", "/home/ada", "/cfg", "/data"},
      {"/home/ada", "relative", "", "/home/ada", "/home/ada/.config", "/home/ada/.local/share"},
      {nullptr, nullptr, nullptr, std::nullopt, std::nullopt, std::nullopt},
      {"not/absolute", "/cfg", nullptr, std::nullopt, "/cfg", std::nullopt},
  };
  for (const auto& c : cases) {
    set_or_unset("HOME", c.home);
    set_or_unset("XDG_CONFIG_HOME", c.config_home);
    set_or_unset("XDG_DATA_HOME", c.data_home);
    EXPECT_EQ(known_folder(KnownFolder::Profile), c.profile);
    EXPECT_EQ(known_folder(KnownFolder::RoamingAppData), c.roaming);
    EXPECT_EQ(known_folder(KnownFolder::LocalAppData), c.local);
  }
}

}  // namespace
}  // namespace quorvel::platform
