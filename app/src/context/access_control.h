#pragma once

namespace quorvel::context {

// What the page may call among the shell's built-in and plugin commands: the
// allowed-command table with its grants. Empty until that table is built.
struct PageAccessControl {};

}  // namespace quorvel::context
