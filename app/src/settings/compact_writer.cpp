/*
 * Builds the config's JSON by walking the record's members and sending each one to the writer call
 * for its value type. The agent toggles become a nested object built from their field table.
 */
#include "settings/compact_writer.h"

#include "settings/record_fields.h"
#include "util/overloaded.h"

namespace quorvel::settings {

std::string write_app_config_json(const AppConfig& config) {
  std::string text;
  CompactObjectWriter object(text);
  visit_app_config_members(
      config,
      util::Overloaded{
          [&](std::string_view key, bool value) { object.bool_member(key, value); },
          [&](std::string_view key, float value) { object.f32_member(key, value); },
          [&](std::string_view key, std::uint64_t value) { object.u64_member(key, value); },
          [&](std::string_view key, const AgentToggles& value) { write_agent_toggles_json(object, key, value); },
      });
  object.end();
  return text;
}

void write_agent_toggles_json(CompactObjectWriter& object, std::string_view key, const AgentToggles& toggles) {
  CompactObjectWriter nested = object.object_member(key);
  for (const auto& field : agent_toggles_fields) {
    // field.member is a pointer to a bool member, which is read from this toggles value.
    nested.bool_member(field.key, toggles.*field.member);
  }
  nested.end();
}

}  // namespace quorvel::settings
