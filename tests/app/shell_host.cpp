// A tiny program on the real GTK shell for the shell's tests: a test page with
// its own policy, the program's page bridge and icon, a few test commands, a
// close handler that hides, and (with QUORVEL_SHELL_HOST_TRAY=1) a tray. What its handlers see is appended, a line
// each, to the file named by QUORVEL_SHELL_HOST_RECORD.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "context/default_window_icon.h"
#include "context/page_api_scripts.h"
#include "logging/log.h"
#include "shell/access_control.h"
#include "shell/gtk/gtk_shell.h"

namespace {

using namespace quorvel;
using shell::Json;

// The page has both an inline script and a script loaded from page.js. This lets a test see that
// the policy header set by serve lets the second run and refuses the first.
constexpr std::string_view kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Shell test page</title>
<script>window.inlineRan = true;</script>
<script src="page.js"></script>
</head><body><p>shell test page</p></body></html>
)html";

// Runs as the page's own script and notes what type the bridge object had at that moment; the page
// test expects "object".
constexpr std::string_view kPageScript =
    "window.pageScriptRan = true; window.bridgeAtStart = typeof window.__QUORVEL__;";

// Opens and closes the file on every call, so a test reading it in between sees every line written
// so far. Without the environment variable nothing is recorded, and a file that cannot be opened
// is silently skipped.
void record(const std::string& line) {
  const char* path = std::getenv("QUORVEL_SHELL_HOST_RECORD");
  if (path == nullptr) {
    return;
  }
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

// Answers asset requests by path. "/" and anything starting with "/index.html" (so a query string
// still matches) get the page, with a policy that allows scripts only from the app's own origin.
// "/page.js" gets the script, and any other path gets a 404.
shell::AssetResponse serve(std::string_view path) {
  if (path == "/" || path.starts_with("/index.html")) {
    return {
        200, "text/html", std::string(kPage), {{"Content-Security-Policy", "default-src 'self'; script-src 'self'"}}};
  }
  if (path == "/page.js") {
    return {200, "text/javascript", std::string(kPageScript), {}};
  }
  return {404, "text/plain", "not found", {}};
}

// A string result becomes the reply text and an unexpected value becomes the error. nullopt leaves
// the command to the shell, which the page test sees as "Command get_configs not found".
std::optional<shell::CommandResult> handle(shell::Shell& shell, std::string_view command, const Json& args) {
  if (command == "echo") {
    // The reply is the arguments serialised again, so {"b":null} comes back as {"b":null}.
    return args.dump();
  }
  if (command == "ordered") {
    // Keys neither sorted nor by length, at every depth.
    return R"({"zeta":1,"alpha":{"y":1,"b":2},"mid":[{"q":1,"c":2}],"b":null,"aa":"x"})";
  }
  if (command == "fail") {
    return std::unexpected("it failed on purpose");
  }
  if (command == "emit_from_thread") {
    // The event name and payload text are copied into the thread, while the shell is captured by
    // reference. join keeps the thread from outliving this call and makes the emit happen before
    // the invoke is answered.
    std::thread([&shell, event = args.value("event", ""), payload = args.value("payload", Json()).dump()] {
      shell.emit(event, payload);
    }).join();
    return "null";
  }
  return std::nullopt;
}

// Shared by the tray's "show" entry and a left-button release on the icon; each call's result is
// discarded.
void show_main(shell::Shell& shell) {
  (void)shell.show_window("main");
  (void)shell.focus_window("main");
  (void)shell.unminimize_window("main");
}

// Gives the word written in record lines, as in "icon left up". The final return covers a value
// outside the three listed cases.
std::string_view name_of(shell::MouseButton button) {
  switch (button) {
    case shell::MouseButton::Left:
      return "left";
    case shell::MouseButton::Right:
      return "right";
    case shell::MouseButton::Middle:
      return "middle";
  }
  return "";
}

// Writing "setup" last lets tests wait for it as the sign that the close handler and any tray are
// in place.
void setup(shell::Shell& shell) {
  (void)shell.set_window_event_handler("main", [](shell::Shell& s, std::string_view label, shell::WindowEvent& event) {
    record("close " + std::string(label));
    // Preventing the close keeps the window alive, so the handler only hides it.
    event.prevent_close();
    (void)s.hide_window(label);
  });
  const char* tray = std::getenv("QUORVEL_SHELL_HOST_TRAY");
  // Only the exact value "1" turns the tray on.
  if (tray != nullptr && std::string_view(tray) == "1") {
    auto built = shell.build_tray({
        .icon = *shell.default_window_icon(),
        .larger_icons = {},
        .icon_name = {},
        .tooltip = "Quorvel",
        .menu = {shell::TrayMenuItem{"show", "Open Settings"}, shell::TrayMenuItem{"toggle", "Enable / Disable"},
                 shell::TrayMenuSeparator{}, shell::TrayMenuItem{"quit", "Quit"}},
        .on_menu_event =
            [](shell::Shell& s, std::string_view id) {
              record("menu " + std::string(id));
              if (id == "show") {
                show_main(s);
              } else if (id == "quit") {
                s.exit(3);  // a code of its own, so the test sees it pass through
              }
            },
        .on_icon_event =
            [](shell::Shell& s, const shell::TrayIconEvent& event) {
              // Every press and release of every button is recorded, but only a left release shows
              // the main window.
              const bool up = event.button_state == shell::MouseButtonState::Up;
              record(fmt::format("icon {} {}", name_of(event.button), up ? "up" : "down"));
              if (event.button == shell::MouseButton::Left && up) {
                show_main(s);
              }
            },
    });
    // A failed tray is recorded instead of stopping the program, so the window still opens and
    // "setup" is still written.
    if (!built) {
      record("tray failed: " + built.error());
    }
  }
  record("setup");
}

}  // namespace

int main() {
  if (auto installed = logging::install(logging::settings_from_environment()); !installed) {
    std::fprintf(stderr, "%s\n", installed.error().c_str());
    return 1;
  }
  // A failure here, in logging above, or in creating the shell ends the program with code 1, after
  // printing the reason to stderr.
  auto access = shell::program_access_control();
  if (!access) {
    std::fprintf(stderr, "%s\n", access.error().c_str());
    return 1;
  }
  const auto scripts = context::page_api_scripts();
  // The version "0.1.1" is what plugin:app|version answers in the page test. The window row gives
  // the label "main", its page, its title and the 480 by 640 size that the window test checks.
  auto created = shell::gtk::GtkShell::create({
      .package = {"Quorvel", "0.1.1", "dev.quorvel.ShellHost"},
      .windows = {{"main", "index.html", "Quorvel", 480, 640, true}},
      .serve_asset = serve,
      .page_scripts = {scripts.begin(), scripts.end()},
      .default_window_icon = {context::default_window_icon_rgba, context::default_window_icon_size,
                              context::default_window_icon_size},
      .command_handler = handle,
      .setup = setup,
      .access_control = std::move(*access),
  });
  if (!created) {
    std::fprintf(stderr, "error while running the shell host: %s\n", created.error().c_str());
    return 1;
  }
  (*created)->run();
}
