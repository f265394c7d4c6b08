#pragma once

#include <expected>
#include <string>

#include "shell/access_control.h"

namespace quorvel::context {

// What the page may call among the shell's built-in and plugin commands: the
// program's capability resolved against the shell's catalogue. Resolving fails
// only for a defect of the build (a permission the catalogue does not know),
// and start-up then stops.
using PageAccessControl = std::expected<shell::AccessControl, std::string>;

}  // namespace quorvel::context
