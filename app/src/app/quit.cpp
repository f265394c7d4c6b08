/*
 * Logs the quit at INFO, then asks the shell to end the program with status 0.
 */
#include "app/quit.h"

#include "logging/log.h"
#include "logging/targets.h"

namespace quorvel::app {

void quit_program(shell::Shell& shell) {
  logging::info(logging::targets::kApp, "Quit chosen: Quorvel ends");
  shell.exit(0);
}

}  // namespace quorvel::app
