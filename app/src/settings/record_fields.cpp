#include "settings/record_fields.h"

namespace quorvel::settings {
namespace {

template <typename Fields>
std::optional<std::size_t> match_key(const Fields& fields, std::string_view key) {
  for (std::size_t position = 0; position < fields.size(); ++position) {
    if (fields[position].key == key) {
      return position;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> match_app_config_key(std::string_view key) { return match_key(app_config_fields, key); }

std::optional<std::size_t> match_agent_toggles_key(std::string_view key) {
  return match_key(agent_toggles_fields, key);
}

}  // namespace quorvel::settings
