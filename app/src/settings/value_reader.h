#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string>

#include "settings/app_config.h"

namespace quorvel::settings {

// Reads the record from an already parsed value: an object by its keys, an
// array by position; absent fields keep their defaults. The first fault ends
// the reading with its error text, for example
// "invalid type: null, expected a boolean".
std::expected<AppConfig, std::string> read_app_config_value(const nlohmann::json& value);
std::expected<AgentToggles, std::string> read_agent_toggles_value(const nlohmann::json& value);

// Reads one field, named by its position in record_fields.h, into `record`;
// on an error the record is left as it was.
std::expected<void, std::string> read_app_config_field(std::size_t field, const nlohmann::json& value,
                                                       AppConfig& record);
std::expected<void, std::string> read_agent_toggles_field(std::size_t field, const nlohmann::json& value,
                                                          AgentToggles& record);

}  // namespace quorvel::settings
