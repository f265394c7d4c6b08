/*
 * Cuts text into lines as views into the caller's text, which must outlive them, and tests a line
 * for Unicode blankness through the shared trimming helper.
 */
#include "detection/common/lines.h"

#include "util/unicode_text.h"

namespace quorvel::detection {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, end);
    // Only one CR is removed, so "a\r\r\n" gives "a\r".
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_blank_line(std::string_view line) { return util::trim_white_space(line).empty(); }

}  // namespace quorvel::detection
