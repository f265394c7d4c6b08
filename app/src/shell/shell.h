#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::shell {

// What the program's own logic needs of the web-view application shell. The
// GTK implementation lives in shell/gtk/; tests use a recording fake.
class Shell {
 public:
  virtual ~Shell() = default;

  // Delivers a named event with a JSON payload (compact JSON text) to the
  // listeners of every window. Callable from any thread.
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;

  // Window requests by label ("main"). Main thread only. An unknown label or a
  // refused request comes back as an error text.
  virtual std::expected<void, std::string> show_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> hide_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> unminimize_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> focus_window(std::string_view label) = 0;

  // The installed resource folder; empty when it cannot be determined.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;

  // Ends the event loop and the process with `code`.
  virtual void exit(int code) = 0;
};

}  // namespace quorvel::shell
