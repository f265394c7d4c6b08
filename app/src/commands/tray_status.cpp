/*
 * Serialises whether the shell's tray icon is shown into the JSON object the page reads.
 */
#include "commands/tray_status.h"

#include <nlohmann/json.hpp>

namespace quorvel::commands {

std::string write_tray_status_json(bool shown) { return nlohmann::json{{"shown", shown}}.dump(); }

std::string get_tray_status(const shell::Shell& shell) { return write_tray_status_json(shell.tray_icon_shown()); }

}  // namespace quorvel::commands
