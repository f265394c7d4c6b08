#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace quorvel::detection {

// The DEBUG line that tells which file, and which line of it when there is
// one, gave an event.
void log_event_source(std::string_view target, const std::filesystem::path& path, std::string_view line = {});

// The DEBUG line that tells why a look that read new lines gave no sound:
// which file, how many of its lines were judged, and that none said finished.
void log_no_finish(std::string_view target, const std::filesystem::path& path, std::size_t judged_lines);
// The same for the lines a look read, of which those not blank were judged.
void log_no_finish(std::string_view target, const std::filesystem::path& path,
                   const std::vector<std::string_view>& lines);

}  // namespace quorvel::detection
