#pragma once

#include <gio/gio.h>

#include <expected>
#include <memory>
#include <string>

#include "shell/shell_base.h"
#include "shell/shell_config.h"

namespace quorvel::shell::gtk {

// The shell on GTK 3 and WebKitGTK: one window with a web view per
// definition, the app's origin as the custom scheme "quorvel", the page
// bridge as a script message handler, the tray over D-Bus. Create it, then
// run it, both on the main thread.
//
// With QUORVEL_TEST_AUTOMATION=1 in the environment (tests only) the web
// views can be driven by WebKitWebDriver.
class GtkShell final : public ShellBase {
 public:
  // Sets what the web engine reads from the environment: first thing in the
  // process, before any thread that could read it runs.
  static void prepare_environment();

  // Fails when GTK cannot start (no display). `application`, when given, is
  // the program's registered application: when it is a GtkApplication, the
  // windows are its own, and it sends the notifications and exports the
  // "quit" action. Without it the shell registers one of its own that does
  // not claim the session.
  static std::expected<std::unique_ptr<GtkShell>, std::string> create(ShellConfig config,
                                                                      GApplication* application = nullptr);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Creates the windows, calls the setup hook once the loop runs, and serves
  // the loop until exit(code) is asked; then the process ends with that code.
  [[noreturn]] void run();

 private:
  struct State;
  struct Window;

  explicit GtkShell(ShellConfig config);

  void run_on_main_thread_impl(std::function<void()> task) override;
  void evaluate_script_impl(std::string_view label, const std::string& script) override;
  std::expected<void, std::string> window_request_impl(std::string_view label, WindowRequest request) override;
  std::expected<void, std::string> build_tray_impl(TrayDefinition tray) override;
  bool tray_icon_shown_impl() const override;
  void send_notification_impl(const std::string& title, const std::string& body) override;
  std::expected<void, std::string> open_uri_impl(const std::string& uri) override;
  std::optional<std::filesystem::path> executable_path_impl() const override;
  void quit_impl(int code) override;

  void create_window(const WindowDefinition& definition);

  std::unique_ptr<State> state_;
};

}  // namespace quorvel::shell::gtk
