#include "app/shell_wiring.h"

#include <cmath>
#include <memory>
#include <utility>

#include "app/quit.h"
#include "app/setup.h"
#include "commands/dispatch.h"
#include "context/asset_serving.h"

namespace quorvel::app {
namespace {

// The engine and some commands keep the shell as a shared handle. The shell
// that calls the hooks lives until the process ends (its event loop never
// returns), so that handle need not own it.
std::shared_ptr<shell::Shell> lasting_handle(shell::Shell& shell) {
  return std::shared_ptr<shell::Shell>(std::shared_ptr<void>(), &shell);
}

int logical_pixels(double size) { return static_cast<int>(std::lround(size)); }

}  // namespace

shell::CommandHandler make_command_handler(AppState state) {
  return [state = std::move(state)](shell::Shell& shell, std::string_view name, const shell::Json& args) mutable {
    return commands::dispatch_command(name, args, state, lasting_handle(shell));
  };
}

shell::SetupHook make_setup_hook(AppState state) {
  return [state = std::move(state)](shell::Shell& shell) mutable { setup_app(lasting_handle(shell), state); };
}

shell::ShellConfig make_shell_config(context::ApplicationContext context, shell::CommandHandler command_handler,
                                     shell::SetupHook setup) {
  // The shell serves pages from its own threads for as long as it runs.
  auto shared = std::make_shared<const context::ApplicationContext>(std::move(context));
  const auto& window = shared->config.main_window;
  const auto& icon = shared->default_window_icon;
  return shell::ShellConfig{
      .package = {shared->config.product_name, shared->config.version, shared->config.identifier},
      .windows = {{window.label, window.url, window.title, logical_pixels(window.width), logical_pixels(window.height),
                   window.center}},
      .serve_asset =
          [shared](std::string_view request_path) {
            auto served = context::serve_asset(*shared, request_path);
            return shell::AssetResponse{served.status, std::move(served.content_type), std::move(served.body),
                                        std::move(served.headers)};
          },
      .page_scripts = {shared->page_api_scripts.begin(), shared->page_api_scripts.end()},
      .default_window_icon = {icon.rgba, icon.width, icon.height},
      .command_handler = std::move(command_handler),
      .setup = std::move(setup),
      .access_control = shared->access_control.value(),
      .on_quit = quit_program,
  };
}

}  // namespace quorvel::app
