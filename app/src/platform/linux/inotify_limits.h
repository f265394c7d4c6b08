#pragma once

#include <string>

namespace quorvel::platform {

// The text of an inotify failure, naming the system's limit when one ran out:
// from inotify_init1 (EMFILE: instances) or inotify_add_watch (ENOSPC: watches).
std::string inotify_error_text(int error);

}  // namespace quorvel::platform
