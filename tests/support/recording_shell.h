#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace quorvel::testing {

// A shell that records what the program asks of it. Thread-safe.
class RecordingShell final : public shell::Shell {
 public:
  struct Emitted {
    std::string event;
    std::string payload_json;
  };

  void emit(std::string_view event, std::string_view payload_json) override;
  std::expected<void, std::string> show_window(std::string_view label) override;
  std::expected<void, std::string> hide_window(std::string_view label) override;
  std::expected<void, std::string> unminimize_window(std::string_view label) override;
  std::expected<void, std::string> focus_window(std::string_view label) override;
  std::expected<void, std::string> minimize_window(std::string_view label) override;
  std::expected<void, std::string> set_window_event_handler(std::string_view label,
                                                            shell::WindowEventHandler handler) override;
  std::expected<void, std::string> build_tray(shell::TrayDefinition tray) override;
  // A built tray counts as shown unless the test says otherwise.
  bool tray_icon_shown() const override;
  std::optional<shell::RgbaImage> default_window_icon() const override;
  std::optional<std::filesystem::path> resource_dir() const override;
  void exit(int code) override;

  std::vector<Emitted> emitted() const;
  // Window requests in order, as "show main", "focus main", ...
  std::vector<std::string> window_requests() const;
  std::vector<int> exit_codes() const;

  // The tray last built; the test may call its handlers with this shell.
  std::optional<shell::TrayDefinition> tray() const;
  // A close request to the window "main" through its handler: whether the
  // window may close (true without a handler).
  bool request_close();

  void set_resource_dir(std::optional<std::filesystem::path> dir);
  void set_default_window_icon(std::optional<shell::RgbaImage> icon);
  void set_tray_icon_shown(bool shown);

 private:
  std::expected<void, std::string> record_window(const char* request, std::string_view label);

  mutable std::mutex mutex_;
  std::vector<Emitted> emitted_;
  std::vector<std::string> window_requests_;
  std::vector<int> exit_codes_;
  std::optional<std::filesystem::path> resource_dir_;
  std::optional<shell::RgbaImage> default_window_icon_;
  std::optional<shell::TrayDefinition> tray_;
  bool tray_icon_shown_ = true;
  shell::WindowEventHandler main_window_handler_;
};

}  // namespace quorvel::testing
