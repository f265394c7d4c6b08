#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "settings/app_config.h"

namespace quorvel::settings {

// One member of a record: its JSON key and where it lives. The tables below
// fix the key order of the writers and the positions of the array form.
template <typename Member>
struct RecordField {
  std::string_view key;
  Member member;
};

using AppConfigMember =
    std::variant<bool AppConfig::*, float AppConfig::*, std::uint64_t AppConfig::*, AgentToggles AppConfig::*>;

inline constexpr std::array<RecordField<AppConfigMember>, 8> app_config_fields{{
    {"enabled", &AppConfig::enabled},
    {"global_volume", &AppConfig::global_volume},
    {"finished_volume", &AppConfig::finished_volume},
    {"permission_volume", &AppConfig::permission_volume},
    {"cooldown_secs", &AppConfig::cooldown_secs},
    {"agents", &AppConfig::agents},
    {"start_minimized", &AppConfig::start_minimized},
    {"respect_system_mute", &AppConfig::respect_system_mute},
}};

inline constexpr std::array<RecordField<bool AgentToggles::*>, 6> agent_toggles_fields{{
    {"claude", &AgentToggles::claude},
    {"codex", &AgentToggles::codex},
    {"grok", &AgentToggles::grok},
    {"antigravity", &AgentToggles::antigravity},
    {"cursor", &AgentToggles::cursor},
    {"windsurf", &AgentToggles::windsurf},
}};

// Calls visit(key, value) for each field of `config` in order, the value
// typed as the field is.
template <typename Visitor>
void visit_app_config_members(const AppConfig& config, Visitor&& visit) {
  for (const auto& field : app_config_fields) {
    std::visit([&](auto member) { visit(field.key, config.*member); }, field.member);
  }
}

// The position in the table of the field whose key equals the whole of `key`,
// byte for byte; nothing for any other key, which readers ignore.
std::optional<std::size_t> match_app_config_key(std::string_view key);
std::optional<std::size_t> match_agent_toggles_key(std::string_view key);

}  // namespace quorvel::settings
