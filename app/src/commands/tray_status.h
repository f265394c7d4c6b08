#pragma once

#include <string>

#include "shell/shell.h"

namespace quorvel::commands {

// {"shown": true|false}: whether the tray icon is on screen, so the page can
// tell how to quit. The answer of get_tray_status and the payload of the
// event "tray-status".
std::string write_tray_status_json(bool shown);

// get_tray_status: on the main thread, as every command.
std::string get_tray_status(const shell::Shell& shell);

}  // namespace quorvel::commands
