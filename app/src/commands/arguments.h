#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "settings/app_config.h"
#include "shell/page_call.h"

namespace quorvel::commands {

// Reads a command's named arguments from the JSON object of its call. Every
// fault is reported framed as "invalid args `{key}` for command `{command}`: {why}".
// An argument value that is not an object holds no keys, so a call without
// arguments (absent or null) reads like an empty object.
class CommandArguments {
 public:
  // Both are borrowed and must outlive the reader.
  CommandArguments(std::string_view command, const shell::Json& args);

  std::expected<std::string, std::string> required_string(std::string_view key) const;
  // Missing or null is absent; any other value must be a string.
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  // The object or array form of the settings record; missing fields take their defaults.
  std::expected<settings::AppConfig, std::string> required_app_config(std::string_view key) const;

 private:
  template <typename T>
  std::expected<T, std::string> required(std::string_view key,
                                         std::expected<T, std::string> (*read)(const shell::Json&)) const;
  // A reader's fault put in the frame; a value read passes unchanged.
  template <typename T>
  std::expected<T, std::string> framed(std::string_view key, std::expected<T, std::string> read) const;
  const shell::Json* find(std::string_view key) const;
  std::string fault(std::string_view key, std::string_view why) const;

  std::string_view command_;
  const shell::Json* args_;
};

}  // namespace quorvel::commands
