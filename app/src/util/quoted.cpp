/*
 * Wraps text in double quotes for log output. The text is first repaired to well-formed UTF-8 and
 * then escaped byte by byte; append_escaped chooses the escape for one code point.
 */
#include "util/quoted.h"

#include <fmt/format.h>

#include "util/utf8.h"

namespace quorvel::util {
namespace {

void append_escaped(std::string& out, unsigned code_point) {
  switch (code_point) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\0':
      out += "\\0";
      return;
    default:
      out += fmt::format("\\u{{{:x}}}", code_point);
  }
}

}  // namespace

std::string quoted(std::string_view text) {
  // After the repair, every byte at 0x80 or above belongs to a well-formed sequence, so the loop
  // below can pass such bytes through one at a time.
  const std::string valid = is_valid_utf8(text) ? std::string(text) : to_utf8_lossy(text);
  std::string out = "\"";
  out.reserve(valid.size() + 2);
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<unsigned char>(valid[i]);
    if (byte < 0x20 || byte == 0x7F || byte == '"' || byte == '\\') {
      append_escaped(out, byte);
    } else if (byte == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) < 0xA0) {
      // U+0080 to U+009F, the C1 controls, are the only two-byte controls.
      append_escaped(out, static_cast<unsigned char>(valid[++i]));
    } else {
      out += valid[i];
    }
  }
  out += '"';
  return out;
}

std::string quoted_path(const std::filesystem::path& path) { return quoted(std::string_view(path.native())); }

}  // namespace quorvel::util
