#include "detection/common/json_line.h"

#include "util/unicode_text.h"

namespace quorvel::detection {

std::optional<nlohmann::json> parse_json_line(std::string_view line) {
  // The parser takes a NUL byte for the end of the text, so a value followed
  // by one and then anything at all would pass as the whole line. JSON text
  // never holds a NUL byte, not even inside a string.
  if (line.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  auto value = nlohmann::json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> first_key_text(const nlohmann::json& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_object()) {
    return std::nullopt;
  }
  for (const auto key : keys) {
    const auto member = value.find(key);
    if (member == value.end()) {
      continue;
    }
    if (!member->is_string()) {
      return std::nullopt;
    }
    return member->get<std::string>();
  }
  return std::nullopt;
}

std::string lowered_first_key_text(const nlohmann::json& value, std::initializer_list<std::string_view> keys) {
  const auto text = first_key_text(value, keys);
  return text ? util::to_lower(*text) : std::string();
}

}  // namespace quorvel::detection
