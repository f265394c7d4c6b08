#pragma once

#include <string>

#include "app_state.h"

namespace quorvel::commands {

// What get_app_info tells the page; the paths as display text.
struct AppInfo {
  std::string version;
  std::string sounds_path;
  std::string config_path;  // the settings file, not its folder
};

AppInfo get_app_info(AppState& state);

// {"version":...,"sounds_path":...,"config_path":...}
std::string write_app_info_json(const AppInfo& info);

}  // namespace quorvel::commands
