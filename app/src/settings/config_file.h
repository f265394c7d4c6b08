#pragma once

#include <expected>
#include <string>

#include "settings/app_config.h"

namespace quorvel::settings {

// The settings to start with; never fails. A missing file is replaced by the
// defaults. One that cannot be read (no access, a folder, not UTF-8) is
// replaced by them too, but only once a copy of it is kept as
// "config.json.bak" (a folder never is: no save can replace it). One that
// cannot be parsed (not a record, not a regular file, over the size limit) is
// left alone and the defaults are used. Either of the two logs one warning.
// Values read are not bounded.
AppConfig load_config();

// Writes the record to "config.json" in config_dir(), creating the folder:
// first to a new "config.json.tmp" of its own (whatever lay at that name is
// removed, never written through), flushed to the disk, then renamed over the
// file, so a failure or a crash never leaves a partial "config.json"; a failed
// save removes its temporary file. A symbolic link at "config.json" to a
// regular file is written through, in its target's folder, and stays. A file
// that holds no record is first kept as "config.json.bak" beside
// "config.json", made the same way; when that fails, nothing is replaced.
// A failure logs one warning. Errors read "{system message} (os error {code})".
std::expected<void, std::string> save_config_file(const AppConfig& config);

}  // namespace quorvel::settings
