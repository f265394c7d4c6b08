#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "shell/shell.h"
#include "shell/shell_config.h"

namespace quorvel::shell {

enum class WindowRequest { Show, Hide, Unminimize, Focus, Minimize };

// The installed resource folder for an executable: "share/quorvel" beside the
// executable's folder when that exists, else the executable's folder.
std::filesystem::path resource_dir_for(const std::filesystem::path& executable);

// What every backend shares: the page bridge's command routing (access check,
// the shell's own commands, the program's handler), per-window event
// subscriptions, window bookkeeping and the hand-over to the main thread. A
// backend supplies the toolkit through the *_impl hooks.
class ShellBase : public Shell {
 public:
  explicit ShellBase(ShellConfig config);

  void emit(std::string_view event, std::string_view payload_json) final;
  std::expected<void, std::string> show_window(std::string_view label) final;
  std::expected<void, std::string> hide_window(std::string_view label) final;
  std::expected<void, std::string> unminimize_window(std::string_view label) final;
  std::expected<void, std::string> focus_window(std::string_view label) final;
  std::expected<void, std::string> minimize_window(std::string_view label) final;
  std::expected<void, std::string> set_window_event_handler(std::string_view label, WindowEventHandler handler) final;
  std::expected<void, std::string> build_tray(TrayDefinition tray) final;
  bool tray_icon_shown() const final;
  std::optional<RgbaImage> default_window_icon() const final;
  std::optional<std::filesystem::path> resource_dir() const final;
  void exit(int code) final;

 protected:
  const ShellConfig& config() const { return config_; }

  // The backend reports, on the main thread:
  // a window it created from its definition;
  void window_created(std::string_view label);
  // a bridge message {"cmd": name, "args": {...}} as the JSON text the page
  // of a window at `origin` sent; the answer is the page's result or its
  // rejection text;
  CommandResult handle_page_message(std::string_view label, std::string_view origin, std::string_view message);
  // a new page in the window (its subscriptions ended with the old one);
  void page_replaced(std::string_view label);
  // a close request; true when the window may close;
  bool close_requested(std::string_view label);
  // a window that is gone.
  void window_destroyed(std::string_view label);

  virtual void run_on_main_thread_impl(std::function<void()> task) = 0;
  virtual void evaluate_script_impl(std::string_view label, const std::string& script) = 0;
  virtual std::expected<void, std::string> window_request_impl(std::string_view label, WindowRequest request) = 0;
  virtual std::expected<void, std::string> build_tray_impl(TrayDefinition tray) = 0;
  virtual bool tray_icon_shown_impl() const = 0;
  virtual void send_notification_impl(const std::string& title, const std::string& body) = 0;
  virtual std::expected<void, std::string> open_uri_impl(const std::string& uri) = 0;
  virtual std::optional<std::filesystem::path> executable_path_impl() const = 0;
  // Ends the event loop; the process then exits with `code`. Main thread.
  virtual void quit_impl(int code) = 0;

 private:
  using ShellCommand = CommandResult (ShellBase::*)(std::string_view label, std::string_view command, const Json& args);

  CommandResult run_shell_command(std::string_view label, std::string_view command, const Json& args);
  CommandResult listen(std::string_view label, std::string_view command, const Json& args);
  CommandResult unlisten(std::string_view label, std::string_view command, const Json& args);
  CommandResult package_query(std::string_view label, std::string_view command, const Json& args);
  CommandResult permission_granted(std::string_view label, std::string_view command, const Json& args);
  CommandResult request_permission(std::string_view label, std::string_view command, const Json& args);
  CommandResult notify(std::string_view label, std::string_view command, const Json& args);
  CommandResult open(std::string_view label, std::string_view command, const Json& args);

  std::expected<void, std::string> request(std::string_view label, WindowRequest request);
  void deliver(const std::string& event, const std::string& payload_json);

  ShellConfig config_;
  std::set<std::string, std::less<>> windows_;
  std::map<std::string, WindowEventHandler, std::less<>> window_event_handlers_;
  // Per window: the page's handler id -> event name.
  std::map<std::string, std::map<std::uint64_t, std::string>, std::less<>> subscriptions_;
};

}  // namespace quorvel::shell
