#include "commands/arguments.h"

#include <fmt/format.h>

#include "settings/value_reader.h"
#include "util/json_errors.h"

namespace quorvel::commands {
namespace {

std::expected<std::string, std::string> read_string_value(const nlohmann::json& value) {
  if (!value.is_string()) {
    return std::unexpected(util::invalid_type_error(value, "a string"));
  }
  return value.get<std::string>();
}

}  // namespace

CommandArguments::CommandArguments(std::string_view command, const nlohmann::json& args)
    : command_(command), args_(&args) {}

std::expected<std::string, std::string> CommandArguments::required_string(std::string_view key) const {
  return required(key, read_string_value);
}

std::expected<std::optional<std::string>, std::string> CommandArguments::optional_string(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) {
    return std::nullopt;
  }
  return framed(key, read_string_value(*value));
}

std::expected<settings::AppConfig, std::string> CommandArguments::required_app_config(std::string_view key) const {
  return required(key, settings::read_app_config_value);
}

template <typename T>
std::expected<T, std::string> CommandArguments::required(
    std::string_view key, std::expected<T, std::string> (*read)(const nlohmann::json&)) const {
  const nlohmann::json* value = find(key);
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

const nlohmann::json* CommandArguments::find(std::string_view key) const {
  if (!args_->is_object()) {
    return nullptr;
  }
  const auto found = args_->find(key);
  return found == args_->end() ? nullptr : &*found;
}

std::string CommandArguments::fault(std::string_view key, std::string_view why) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, why);
}

}  // namespace quorvel::commands
