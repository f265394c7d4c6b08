#pragma once

#include "app_state.h"
#include "context/application_context.h"
#include "shell/shell_config.h"

namespace quorvel::app {

// The page's named commands for the shell: the program's dispatcher, whose
// answer is already the JSON text the page receives. Nothing for a name the
// program does not know, which the shell answers with "Command {} not found".
shell::CommandHandler make_command_handler(AppState state);

// setup_app for the shell.
shell::SetupHook make_setup_hook(AppState state);

// What the shell is built from: the context (its package, window, assets and
// their serving, page-API scripts, icon and resolved access control, which
// must hold a table) and the program's two hooks.
shell::ShellConfig make_shell_config(context::ApplicationContext context, shell::CommandHandler command_handler,
                                     shell::SetupHook setup);

}  // namespace quorvel::app
