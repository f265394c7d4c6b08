#pragma once

#include <expected>
#include <string>

#include "settings/app_config.h"

namespace quorvel::settings {

// The settings to start with; never fails and logs nothing. A file that cannot
// be read (missing, no access, a folder, not UTF-8) is replaced by the
// defaults; one that cannot be parsed is left alone and the defaults are used.
// Values read are not bounded.
AppConfig load_config();

// Writes the record to "config.json" in config_dir(), creating the folder:
// first to "config.json.tmp", flushed to the disk, then renamed over the
// file, so a failure or a crash never leaves a partial "config.json".
// Errors read "{system message} (os error {code})".
std::expected<void, std::string> save_config_file(const AppConfig& config);

}  // namespace quorvel::settings
