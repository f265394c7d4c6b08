#pragma once

#include <string>
#include <string_view>

#include "settings/app_config.h"
#include "settings/compact_object_writer.h"

namespace quorvel::settings {

// The record as compact JSON: keys in field order, no whitespace. Cannot fail.
std::string write_app_config_json(const AppConfig& config);

// Appends one member to `object`: `key`, then the six switches as a nested object.
void write_agent_toggles_json(CompactObjectWriter& object, std::string_view key, const AgentToggles& toggles);

}  // namespace quorvel::settings
