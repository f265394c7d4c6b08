#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_state.h"
#include "shell/shell.h"

namespace quorvel::commands {

// A command's answer: its result as compact JSON text ("null" for a command
// that returns nothing), or the error text the page's call is rejected with.
using CommandAnswer = std::expected<std::string, std::string>;

// Runs the page's command `name` (matched exactly, case-sensitively) with the
// call's named arguments. Nothing when the name is not one of the program's
// commands; the shell then answers with command_not_found_error(name). Faulty
// arguments answer their error text and the command does not run. Main thread.
std::optional<CommandAnswer> dispatch_command(std::string_view name, const nlohmann::json& args, AppState& state,
                                              const std::shared_ptr<shell::Shell>& shell);

// "Command {} not found".
std::string command_not_found_error(std::string_view name);

}  // namespace quorvel::commands
