#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace quorvel::bench {

// Whether the rescanning detectors look for new files in the measured cycles:
// never (the cycles between two rescans) or at every one (a rescan cycle).
enum class Rescans { Never, EveryCycle };

// The six detectors by their agent words.
const std::vector<std::string_view>& detector_names();

// Makes `home` the home of this process (HOME set, the XDG folders and
// GROK_HOME unset, so that every agent's folder is found under it).
void use_home(const char* home);

// Runs a detector's real worker body on this thread, with the real file
// watcher where it has one: set-up, then cycles, the first at once and each
// later one as soon as `after_cycle`, called after every cycle, returns true.
// Returns once it has returned false. False for an unknown detector.
bool run_detector_cycles(std::string_view detector, Rescans rescans, const std::function<bool()>& after_cycle);

}  // namespace quorvel::bench
