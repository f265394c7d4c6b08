#include "support/recording_shell.h"

namespace quorvel::testing {

void RecordingShell::emit(std::string_view event, std::string_view payload_json) {
  const std::lock_guard lock(mutex_);
  emitted_.push_back({std::string(event), std::string(payload_json)});
}

std::expected<void, std::string> RecordingShell::record_window(const char* request, std::string_view label) {
  const std::lock_guard lock(mutex_);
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

std::optional<std::filesystem::path> RecordingShell::resource_dir() const {
  const std::lock_guard lock(mutex_);
  return resource_dir_;
}

void RecordingShell::exit(int code) {
  const std::lock_guard lock(mutex_);
  exit_codes_.push_back(code);
}

std::vector<RecordingShell::Emitted> RecordingShell::emitted() const {
  const std::lock_guard lock(mutex_);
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
