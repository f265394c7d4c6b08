/*
 * Implements the shell as a recorder behind one mutex: calls append or store what they were given,
 * and the test reads copies back through the getters. Window requests on any label other than
 * "main" are recorded, then answered with an error, as an unknown window would be. The test-side
 * setters fill what the program later reads: resource folder, default icon and whether the tray
 * shows. request_close drives the stored close handler as a real close would.
 */
#include "support/recording_shell.h"

namespace quorvel::testing {

void RecordingShell::emit(std::string_view event, std::string_view payload_json) {
  const std::lock_guard lock(mutex_);
  emitted_.push_back({std::string(event), std::string(payload_json)});
}

std::expected<void, std::string> RecordingShell::record_window(const char* request, std::string_view label) {
  const std::lock_guard lock(mutex_);
  // Each request is recorded before the label is checked, so requests for unknown labels show up
  // too.
  window_requests_.push_back(std::string(request) + " " + std::string(label));
  if (label != "main") {
    return std::unexpected("window not found");
  }
  return {};
}

std::expected<void, std::string> RecordingShell::show_window(std::string_view label) {
  return record_window("show", label);
}
std::expected<void, std::string> RecordingShell::hide_window(std::string_view label) {
  return record_window("hide", label);
}
std::expected<void, std::string> RecordingShell::unminimize_window(std::string_view label) {
  return record_window("unminimize", label);
}
std::expected<void, std::string> RecordingShell::focus_window(std::string_view label) {
  return record_window("focus", label);
}

std::expected<void, std::string> RecordingShell::minimize_window(std::string_view label) {
  return record_window("minimize", label);
}

std::expected<void, std::string> RecordingShell::set_window_event_handler(std::string_view label,
                                                                          shell::WindowEventHandler handler) {
  // Unlike the window requests, a handler for an unknown label is refused without being recorded.
  if (label != "main") {
    return std::unexpected("window not found");
  }
  const std::lock_guard lock(mutex_);
  main_window_handler_ = std::move(handler);
  return {};
}

std::expected<void, std::string> RecordingShell::build_tray(shell::TrayDefinition tray) {
  const std::lock_guard lock(mutex_);
  tray_ = std::move(tray);
  return {};
}

bool RecordingShell::tray_icon_shown() const {
  const std::lock_guard lock(mutex_);
  // False until a tray is built, whatever the flag says.
  return tray_.has_value() && tray_icon_shown_;
}

void RecordingShell::set_tray_icon_shown(bool shown) {
  const std::lock_guard lock(mutex_);
  tray_icon_shown_ = shown;
}

std::optional<shell::RgbaImage> RecordingShell::default_window_icon() const {
  const std::lock_guard lock(mutex_);
  return default_window_icon_;
}

std::optional<shell::TrayDefinition> RecordingShell::tray() const {
  const std::lock_guard lock(mutex_);
  return tray_;
}

bool RecordingShell::request_close() {
  shell::WindowEventHandler handler;
  {
    const std::lock_guard lock(mutex_);
    // Copied under the lock, so a concurrent set_window_event_handler cannot replace the handler
    // while it runs.
    handler = main_window_handler_;
  }
  if (!handler) {
    return true;
  }
  // Outside the lock: the handler asks this shell to hide the window.
  shell::WindowEvent event(shell::WindowEvent::Kind::CloseRequested);
  handler(*this, "main", event);
  // The handler vetoes the close by marking the event as prevented.
  return !event.close_prevented();
}

void RecordingShell::set_default_window_icon(std::optional<shell::RgbaImage> icon) {
  const std::lock_guard lock(mutex_);
  default_window_icon_ = icon;
}

std::optional<std::filesystem::path> RecordingShell::resource_dir() const {
  const std::lock_guard lock(mutex_);
  return resource_dir_;
}

void RecordingShell::exit(int code) {
  const std::lock_guard lock(mutex_);
  // Only recorded: the test process goes on running.
  exit_codes_.push_back(code);
}

std::vector<RecordingShell::Emitted> RecordingShell::emitted() const {
  const std::lock_guard lock(mutex_);
  // Returns a copy, so the test reads a stable snapshot while other threads keep appending.
  return emitted_;
}

std::vector<std::string> RecordingShell::window_requests() const {
  const std::lock_guard lock(mutex_);
  return window_requests_;
}

std::vector<int> RecordingShell::exit_codes() const {
  const std::lock_guard lock(mutex_);
  return exit_codes_;
}

void RecordingShell::set_resource_dir(std::optional<std::filesystem::path> dir) {
  const std::lock_guard lock(mutex_);
  resource_dir_ = std::move(dir);
}

}  // namespace quorvel::testing
