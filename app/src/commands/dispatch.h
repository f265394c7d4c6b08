#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_state.h"
#include "shell/page_call.h"
#include "shell/shell.h"

namespace quorvel::commands {

// Runs the page's command `name` (matched exactly, case-sensitively) with the
// call's named arguments. Its answer is its result as compact JSON text
// ("null" for a command that returns nothing) or the error text the page's
// call is rejected with. Nothing when the name is not one of the program's
// commands; the shell then answers with command_not_found_error(name). Faulty
// arguments answer their error text and the command does not run. Main thread.
std::optional<shell::CommandResult> dispatch_command(std::string_view name, const shell::Json& args, AppState& state,
                                                     const std::shared_ptr<shell::Shell>& shell);

// "Command {} not found".
std::string command_not_found_error(std::string_view name);

}  // namespace quorvel::commands
