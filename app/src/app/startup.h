#pragma once

#include <expected>
#include <string>

#include "app_state.h"

namespace quorvel::app {

// Makes the process-wide logging facility, its filter and colour read from the
// environment. Fails with "Unable to install global subscriber: {reason}".
std::expected<void, std::string> install_logging();

// The shared state start-up builds: the settings folder made (a failure is
// ignored: the settings then load as defaults and a save reports the error),
// the settings loaded, a player on the sounds folder found next to the
// executable, and a stopped engine.
AppState build_app_state();

}  // namespace quorvel::app
