#pragma once

#include <filesystem>
#include <string_view>

namespace quorvel::detection {

// The DEBUG line that tells which file, and which line of it when there is
// one, gave an event.
void log_event_source(std::string_view target, const std::filesystem::path& path, std::string_view line = {});

}  // namespace quorvel::detection
