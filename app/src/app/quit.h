#pragma once

#include "shell/shell.h"

namespace quorvel::app {

// The user's "Quit", from the tray's menu or from the desktop's own (the
// application's exported action): one INFO line, then the program ends with
// exit code 0.
void quit_program(shell::Shell& shell);

}  // namespace quorvel::app
