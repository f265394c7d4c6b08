#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::shell {

class Shell;

// An image of four bytes a pixel (red, green, blue, alpha), row by row. The
// bytes are borrowed: they must outlive every user (static data in practice).
struct RgbaImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct TrayMenuItem {
  std::string id;
  std::string text;
};
struct TrayMenuSeparator {};
using TrayMenuEntry = std::variant<TrayMenuItem, TrayMenuSeparator>;

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

// A click on the tray icon.
struct TrayIconEvent {
  MouseButton button = MouseButton::Left;
  MouseButtonState button_state = MouseButtonState::Up;
};

struct TrayDefinition {
  RgbaImage icon;
  // The same picture at larger sizes, for panels that draw the icon bigger.
  std::vector<RgbaImage> larger_icons;
  // The icon's name in the desktop's icon theme, used where the theme has it.
  std::string icon_name;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  std::function<void(Shell& shell, std::string_view item_id)> on_menu_event;
  std::function<void(Shell& shell, const TrayIconEvent& event)> on_icon_event;
  // Each time the icon comes on screen or goes from it (see tray_icon_shown).
  std::function<void(Shell& shell, bool shown)> on_shown_change{};
};

// An event of one window. Only the close request reaches the program.
class WindowEvent {
 public:
  enum class Kind { CloseRequested };

  explicit WindowEvent(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }

  // Keeps the window open after a close request.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  Kind kind_;
  bool close_prevented_ = false;
};

using WindowEventHandler = std::function<void(Shell& shell, std::string_view window_label, WindowEvent& event)>;

// What the program's own logic needs of the web-view application shell. The
// GTK implementation lives in shell/gtk/; tests use a recording fake.
class Shell {
 public:
  virtual ~Shell() = default;

  // Delivers a named event with a JSON payload (compact JSON text, handed to
  // the page as written) to the listeners of every window. Callable from any
  // thread.
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;

  // Window requests by label ("main"). Main thread only. An unknown label or a
  // refused request comes back as an error text.
  virtual std::expected<void, std::string> show_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> hide_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> unminimize_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> focus_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> minimize_window(std::string_view label) = 0;

  // Replaces the window's event handler; "window not found" for an unknown
  // label. Main thread only; the handler runs on the main thread.
  virtual std::expected<void, std::string> set_window_event_handler(std::string_view label,
                                                                    WindowEventHandler handler) = 0;

  // Builds the one tray icon with its menu; the handlers run on the main
  // thread. Main thread only.
  virtual std::expected<void, std::string> build_tray(TrayDefinition tray) = 0;

  // Whether the tray icon is on screen now: taken by a tray host, not only
  // built. A hidden window can be shown again only while it is. Main thread.
  virtual bool tray_icon_shown() const = 0;

  // The application's default window icon, when it has one.
  virtual std::optional<RgbaImage> default_window_icon() const = 0;

  // The installed resource folder; empty when it cannot be determined.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;

  // Ends the event loop and the process with `code`. Callable from any thread.
  virtual void exit(int code) = 0;
};

}  // namespace quorvel::shell
