#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/app_config.h"

namespace quorvel::settings {

// The settings file's text of the record: one member a line, two spaces of
// indentation per level, ": " after each key, single line feeds, no final
// line feed. The default record is 323 bytes. Cannot fail.
std::string write_pretty_app_config_json(const AppConfig& config);

// One object being written in that layout; `level` is its members' depth
// (1 for the top-level object). Making it writes "{".
class PrettyObject {
 public:
  PrettyObject(std::string& out, std::size_t level);

  // The steps every member shares: separator, line feed, indentation, key
  // and ": "; the value follows.
  std::string& begin_member(std::string_view key);
  std::string& out() { return *out_; }
  std::size_t level() const { return level_; }

 private:
  std::string* out_;
  std::size_t level_;
  bool empty_ = true;
};

void write_pretty_bool_field(PrettyObject& object, std::string_view key, bool value);
void write_pretty_f32_field(PrettyObject& object, std::string_view key, float value);
void write_pretty_u64_field(PrettyObject& object, std::string_view key, std::uint64_t value);
void write_pretty_agents_field(PrettyObject& object, std::string_view key, const AgentToggles& toggles);
// Line feed, the enclosing level's indentation, "}".
void end_pretty_object(PrettyObject& object);

}  // namespace quorvel::settings
