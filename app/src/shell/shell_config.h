#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/access_control.h"
#include "shell/page_call.h"
#include "shell/shell.h"

namespace quorvel::shell {

// Who the application is; answered to the page's application queries and
// used as the application's id on the session bus.
struct PackageInfo {
  std::string name;
  std::string version;
  std::string identifier;
};

// A window the shell creates at start-up, visible and focused.
struct WindowDefinition {
  std::string label;
  std::string url;  // a path inside the app's own assets, such as "index.html"
  std::string title;
  int width = 800;  // content size in logical pixels
  int height = 600;
  bool center = false;
};

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request to the app's origin, given the URL's path with its
// query (percent-encoded, as requested, such as "/index.html?tab=1").
using AssetServer = std::function<AssetResponse(std::string_view request_path)>;

// Runs one of the program's own commands on the main thread. Nothing means the
// program has no command of that name.
using CommandHandler =
    std::function<std::optional<CommandResult>(Shell& shell, std::string_view command, const Json& args)>;

// Runs once on the main thread when the event loop is ready, after the
// windows exist.
using SetupHook = std::function<void(Shell& shell)>;

// What the desktop's own "Quit" does (the application's exported action
// "quit"); on the main thread. Without one the application exports no "quit".
using QuitHandler = std::function<void(Shell& shell)>;

struct ShellConfig {
  PackageInfo package{};
  std::vector<WindowDefinition> windows{};
  AssetServer serve_asset{};
  std::vector<std::string> page_scripts{};  // run in order at document start in every page, before its own
  RgbaImage default_window_icon{};
  CommandHandler command_handler{};
  SetupHook setup{};
  AccessControl access_control{};
  QuitHandler on_quit{};
};

}  // namespace quorvel::shell
