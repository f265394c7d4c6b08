/*
 * Writes the detectors' debug trail: which file, and which line, gave an event, or how many new
 * lines a look judged without finding a finish.
 */
#include "detection/common/event_trail.h"

#include <algorithm>

#include "detection/common/lines.h"
#include "logging/log.h"
#include "util/quoted.h"

namespace quorvel::detection {

void log_event_source(std::string_view target, const std::filesystem::path& path, std::string_view line) {
  // Checked first, so quoting the path costs nothing when debug logging is off for the target.
  if (!logging::enabled(logging::Level::Debug, target)) {
    return;
  }
  if (line.empty()) {
    logging::debug(target, "Event from {}", util::quoted_path(path));
  } else {
    logging::debug(target, "Event from {} at line {}", util::quoted_path(path), util::quoted(line));
  }
}

void log_no_finish(std::string_view target, const std::filesystem::path& path, std::size_t judged_lines) {
  logging::debug(target, "{}: {} new line(s) judged, none said finished", util::quoted_path(path), judged_lines);
}

void log_no_finish(std::string_view target, const std::filesystem::path& path,
                   const std::vector<std::string_view>& lines) {
  if (logging::enabled(logging::Level::Debug, target)) {
    // Blank lines are left out of the count, which is made only when debug logging is on and then
    // goes to the count overload.
    log_no_finish(target, path, static_cast<std::size_t>(std::ranges::count_if(lines, [](std::string_view line) {
                    return !is_blank_line(line);
                  })));
  }
}

}  // namespace quorvel::detection
