/*
 * Reads named, typed arguments out of a page call's JSON. Each public reader finds the key, hands
 * the value to a small reader function, and passes any error through framed, which wraps it with
 * fault into one message naming the key and the command. Required readers add the missing-key
 * fault, and the optional reader treats missing and null alike.
 */
#include "commands/arguments.h"

#include <fmt/format.h>

#include "settings/value_reader.h"
#include "util/json_errors.h"

namespace quorvel::commands {
namespace {

std::expected<std::string, std::string> read_string_value(const shell::Json& value) {
  if (!value.is_string()) {
    return std::unexpected(util::invalid_type_error(value, "a string"));
  }
  return value.get<std::string>();
}

// The settings record's value form is read as the settings read it: from
// their JSON type, an object ordered by key, which decides which of several
// faults is named.
std::expected<settings::AppConfig, std::string> read_app_config_argument(const shell::Json& value) {
  return settings::read_app_config_value(nlohmann::json(value));
}

}  // namespace

CommandArguments::CommandArguments(std::string_view command, const shell::Json& args)
    : command_(command), args_(&args) {}

std::expected<std::string, std::string> CommandArguments::required_string(std::string_view key) const {
  return required(key, read_string_value);
}

std::expected<std::optional<std::string>, std::string> CommandArguments::optional_string(std::string_view key) const {
  const shell::Json* value = find(key);
  // Null counts as absent only here. A required reader passes null to its reader function, so
  // required_string fails on it with an invalid-type fault.
  if (value == nullptr || value->is_null()) {
    return std::nullopt;
  }
  return framed(key, read_string_value(*value));
}

std::expected<settings::AppConfig, std::string> CommandArguments::required_app_config(std::string_view key) const {
  return required(key, read_app_config_argument);
}

template <typename T>
std::expected<T, std::string> CommandArguments::required(
    std::string_view key, std::expected<T, std::string> (*read)(const shell::Json&)) const {
  const shell::Json* value = find(key);
  // Example: list_sounds called with {} gives "invalid args `category` for command `list_sounds`:
  // command list_sounds missing required key category".
  if (value == nullptr) {
    return std::unexpected(fault(key, fmt::format("command {} missing required key {}", command_, key)));
  }
  return framed(key, read(*value));
}

template <typename T>
std::expected<T, std::string> CommandArguments::framed(std::string_view key, std::expected<T, std::string> read) const {
  if (!read) {
    return std::unexpected(fault(key, read.error()));
  }
  return read;
}

const shell::Json* CommandArguments::find(std::string_view key) const {
  // Args that are not an object (null, an array, a number) hold no key, so every required key
  // reports missing.
  if (!args_->is_object()) {
    return nullptr;
  }
  const auto found = args_->find(std::string(key));
  return found == args_->end() ? nullptr : &*found;
}

std::string CommandArguments::fault(std::string_view key, std::string_view why) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, why);
}

}  // namespace quorvel::commands
