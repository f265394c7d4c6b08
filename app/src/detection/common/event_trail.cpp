#include "detection/common/event_trail.h"

#include "logging/log.h"
#include "util/quoted.h"

namespace quorvel::detection {

void log_event_source(std::string_view target, const std::filesystem::path& path, std::string_view line) {
  if (!logging::enabled(logging::Level::Debug, target)) {
    return;
  }
  if (line.empty()) {
    logging::debug(target, "Event from {}", util::quoted_path(path));
  } else {
    logging::debug(target, "Event from {} at line {}", util::quoted_path(path), util::quoted(line));
  }
}

}  // namespace quorvel::detection
