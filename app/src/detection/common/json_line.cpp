/*
 * Runs one member scan over a single in-memory line; finish decides whether it was one whole
 * value.
 */
#include "detection/common/json_line.h"

#include "detection/common/json_scanner.h"

namespace quorvel::detection {

std::optional<JsonLook> read_json_line(std::string_view line, const JsonKeys& keys) {
  JsonMemberScanner scanner(keys);
  scanner.feed(line);
  return scanner.finish();
}

}  // namespace quorvel::detection
