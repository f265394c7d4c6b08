#include "detection/common/json_line.h"

#include "util/json_text.h"

namespace quorvel::detection {

std::optional<JsonLook> read_json_line(std::string_view line, const JsonKeys& keys) {
  if (util::json_text_fault(line)) {
    return std::nullopt;
  }
  return read_json_value(line, keys);
}

}  // namespace quorvel::detection
