#include "settings/value_reader.h"

#include <algorithm>
#include <string_view>

#include "settings/record_fields.h"
#include "settings/scalar_readers.h"
#include "util/json_errors.h"

namespace quorvel::settings {
namespace {

template <typename T>
std::expected<void, std::string> store(std::expected<T, std::string> read, T& target) {
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  target = *read;
  return {};
}

std::expected<void, std::string> read_into(const nlohmann::json& value, bool& target) {
  return store(read_bool_value(value), target);
}
std::expected<void, std::string> read_into(const nlohmann::json& value, float& target) {
  return store(read_f32_value(value), target);
}
std::expected<void, std::string> read_into(const nlohmann::json& value, std::uint64_t& target) {
  return store(read_u64_value(value), target);
}
std::expected<void, std::string> read_into(const nlohmann::json& value, AgentToggles& target) {
  return store(read_agent_toggles_value(value), target);
}

// What the object and array readers need to know about one record.
template <typename Record>
struct RecordShape {
  std::string_view expected;
  std::size_t field_count;
  std::optional<std::size_t> (*match_key)(std::string_view);
  std::expected<void, std::string> (*read_field)(std::size_t, const nlohmann::json&, Record&);
};

template <typename Record>
std::expected<Record, std::string> read_from_object(const nlohmann::json& object, const RecordShape<Record>& shape) {
  Record record;
  for (const auto& [key, member] : object.items()) {
    if (const auto field = shape.match_key(key)) {
      if (auto read = shape.read_field(*field, member, record); !read) {
        return std::unexpected(std::move(read.error()));
      }
    }
  }
  return record;
}

template <typename Record>
std::expected<Record, std::string> read_from_array(const nlohmann::json& array, const RecordShape<Record>& shape) {
  Record record;
  const std::size_t given = std::min(array.size(), shape.field_count);
  for (std::size_t field = 0; field < given; ++field) {
    if (auto read = shape.read_field(field, array[field], record); !read) {
      return std::unexpected(std::move(read.error()));
    }
  }
  if (array.size() > shape.field_count) {
    return std::unexpected(util::invalid_length_error(array.size(), "fewer elements in array"));
  }
  return record;
}

template <typename Record>
std::expected<Record, std::string> read_record_value(const nlohmann::json& value, const RecordShape<Record>& shape) {
  if (value.is_object()) {
    return read_from_object(value, shape);
  }
  if (value.is_array()) {
    return read_from_array(value, shape);
  }
  return std::unexpected(util::invalid_type_error(value, shape.expected));
}

constexpr RecordShape<AppConfig> app_config_shape{"struct AppConfig", app_config_fields.size(), match_app_config_key,
                                                  read_app_config_field};
constexpr RecordShape<AgentToggles> agent_toggles_shape{"struct AgentToggles", agent_toggles_fields.size(),
                                                        match_agent_toggles_key, read_agent_toggles_field};

}  // namespace

std::expected<AppConfig, std::string> read_app_config_value(const nlohmann::json& value) {
  return read_record_value(value, app_config_shape);
}

std::expected<AgentToggles, std::string> read_agent_toggles_value(const nlohmann::json& value) {
  return read_record_value(value, agent_toggles_shape);
}

std::expected<void, std::string> read_app_config_field(std::size_t field, const nlohmann::json& value,
                                                       AppConfig& record) {
  return std::visit([&](auto member) { return read_into(value, record.*member); }, app_config_fields.at(field).member);
}

std::expected<void, std::string> read_agent_toggles_field(std::size_t field, const nlohmann::json& value,
                                                          AgentToggles& record) {
  return read_into(value, record.*agent_toggles_fields.at(field).member);
}

}  // namespace quorvel::settings
