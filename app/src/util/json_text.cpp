/*
 * Checks raw JSON text for the two byte patterns the parser would misread: a leading byte-order
 * mark, or a NUL byte anywhere.
 */
#include "util/json_text.h"

namespace quorvel::util {

bool starts_with_byte_order_mark(std::string_view bytes) { return bytes.starts_with("\xEF\xBB\xBF"); }

bool holds_nul_byte(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

std::optional<std::string_view> json_text_fault(std::string_view text) {
  // The mark is tested first, so a text holding both is reported as a byte-order mark.
  if (starts_with_byte_order_mark(text)) {
    return "byte-order mark before the JSON text";
  }
  if (holds_nul_byte(text)) {
    return "NUL byte in the JSON text";
  }
  return std::nullopt;
}

}  // namespace quorvel::util
