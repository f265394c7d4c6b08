#include "app/run.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/context_thread.h"
#include "app/main_window.h"
#include "app/shell_wiring.h"
#include "app/startup.h"
#include "logging/log.h"
#include "logging/targets.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/single_instance.h"

namespace quorvel::app {
namespace {

[[noreturn]] void stop_starting(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  // 101 (a Rust panic's status) is what the program has always ended a failed
  // start with; whoever starts it may test for it.
  std::exit(101);
}

}  // namespace

void run() {
  shell::gtk::GtkShell::prepare_environment();
  if (auto installed = install_logging(); !installed) {
    stop_starting(installed.error());
  }
  // The context is built before the settings are touched: it names the
  // application that claims the session.
  auto context = build_context_on_thread();
  if (!context) {
    stop_starting(context.error());
  }

  // Two copies would hear every finished task twice and both write the same
  // settings file: a second start only brings the first copy's window back.
  const auto instance = shell::gtk::SingleInstance::claim(context->config.identifier);
  if (instance->unguarded()) {  // rather not run than run twice; the claim said why
    std::fflush(nullptr);
    std::_Exit(1);
  }
  if (!instance->first()) {
    logging::info(logging::targets::kApp, "Quorvel is already running: its window is shown instead");
    std::fflush(nullptr);
    std::_Exit(0);
  }

  AppState state = build_app_state();

  // The shell-open and notification services are part of the shell itself:
  // there is nothing to register for them. The state reaches the commands and
  // the setup hook through their own shares of it.
  auto command_handler = make_command_handler(state);
  auto setup = make_setup_hook(state);

  auto shell = shell::gtk::GtkShell::create(
      make_shell_config(std::move(*context), std::move(command_handler), std::move(setup)), instance->application());
  if (!shell) {
    stop_starting(fmt::format("error while running Quorvel: {}", shell.error()));
  }
  instance->on_second_start([&shell = **shell] { show_main_window(shell); });
  (*shell)->run();
}

}  // namespace quorvel::app
