#pragma once

#include <cstdint>

namespace quorvel::settings {

// Which agents are watched, one switch each.
struct AgentToggles {
  bool claude = true;
  bool codex = true;
  bool grok = true;
  bool antigravity = true;
  bool cursor = true;
  bool windsurf = true;

  bool operator==(const AgentToggles&) const = default;
};

// The user's settings as one plain value. The field order is the key order of
// the written forms and the element order of the array form. Nothing here is
// bounded: save_config bounds the values before saving, and their users where
// they act on them.
struct AppConfig {
  bool enabled = true;
  float global_volume = 0.8F;
  float finished_volume = 1.0F;
  float permission_volume = 1.0F;
  std::uint64_t cooldown_secs = 10;
  AgentToggles agents;
  bool start_minimized = false;
  bool respect_system_mute = true;

  bool operator==(const AppConfig&) const = default;
};

}  // namespace quorvel::settings
