#include "util/json_errors.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdint>

#include "util/decimal_digits.h"

namespace quorvel::util {
namespace {

// Shortest digits that read back as the same double, in plain notation with
// a point: 10.0, 1e-7 as 0.0000001, 1e300 as 1 and 300 zeros.
std::string describe_float(double value) {
  if (!std::isfinite(value)) {  // no parsed JSON holds one
    return fmt::format("floating point `{}`", value);
  }
  return fmt::format("floating point `{}`", plain_notation(shortest_digits(value)));
}

// Characters a Rust Debug string shows as they are: all but combining marks and
// the separator (other than the space), control, format, surrogate, private-use
// and unassigned code points, which it writes as \u{hex}.
bool shown_as_is(UChar32 code_point) {
  if (code_point == ' ') {
    return true;
  }
  if (u_hasBinaryProperty(code_point, UCHAR_GRAPHEME_EXTEND)) {
    return false;
  }
  switch (u_charType(code_point)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return false;
    default:
      return true;
  }
}

std::string debug_quoted(std::string_view text) {
  std::string quoted = "\"";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t next = 0;
  while (next < length) {
    const std::int32_t start = next;
    UChar32 code_point = 0;
    U8_NEXT(bytes, next, length, code_point);
    if (code_point < 0) {
      quoted += "\xEF\xBF\xBD";  // a Rust string is always UTF-8; show what lossy decoding would
      continue;
    }
    switch (code_point) {
      case '\0':
        quoted += "\\0";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '"':
        quoted += "\\\"";
        break;
      default:
        if (shown_as_is(code_point)) {
          quoted.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(next - start)));
        } else {
          quoted += fmt::format("\\u{{{:x}}}", code_point);
        }
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:  // only a parser callback makes one; it stands for no value
      return "null";
    case Type::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Type::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Type::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Type::number_float:
      return describe_float(value.get<double>());
    case Type::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::binary:  // never parsed from JSON text
      return "byte array";
  }
  return "null";
}

std::string invalid_type_error(const nlohmann::json& met, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(met), expected);
}

std::string invalid_value_error(const nlohmann::json& met, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_json_value(met), expected);
}

std::string invalid_length_error(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

}  // namespace quorvel::util
