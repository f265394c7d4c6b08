/*
 * Drives one detector's worker body on the calling thread. The caller's after-cycle callback
 * becomes the worker's pause hook, which sets a shared stop flag once the callback answers false.
 * A clock that either stands still or jumps forward decides whether rescans fall due. The detector
 * is picked by its agent word.
 */
#include "support/detector_cycles.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "detection/agents/antigravity.h"
#include "detection/agents/claude.h"
#include "detection/agents/codex.h"
#include "detection/agents/cursor.h"
#include "detection/agents/grok.h"
#include "detection/agents/windsurf.h"

namespace quorvel::bench {

using namespace detection;

// Built once on first call and shared by every later call.
const std::vector<std::string_view>& detector_names() {
  static const std::vector<std::string_view> names = {"claude", "codex", "grok", "antigravity", "cursor", "windsurf"};
  return names;
}

void use_home(const char* home) {
  // A home that is not an absolute path counts as none.
  setenv("HOME", std::filesystem::absolute(home).c_str(), 1);
  // The third argument of setenv above makes it replace any HOME already set.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "GROK_HOME"}) {
    unsetenv(name);
  }
}

bool run_detector_cycles(std::string_view detector, Rescans rescans, const std::function<bool()>& after_cycle) {
  const StopFlag stop_flag;
  const EventSink sink([](AgentEvent) {});
  // The worker calls this pause hook between cycles, so this is where each cycle's end is seen and
  // the stop decided.
  const CyclePause pause = [&] {
    if (!after_cycle()) {
      stop_flag.set();
    }
  };
  // A clock that stands still never makes a rescan due; one that leaps an
  // hour at every reading makes one due at every cycle.
  auto now = std::chrono::steady_clock::now();
  // `now` is captured by reference, so with EveryCycle each reading moves it on: three readings
  // give start+1h, start+2h, start+3h.
  const RescanTimer::Clock clock = [&now, rescans] {
    if (rescans == Rescans::EveryCycle) {
      now += std::chrono::hours(1);
    }
    return now;
  };
  if (detector == "claude") {
    // Claude and Codex get only the pause hook, so `rescans` makes no difference to them.
    run_claude_detector(stop_flag, sink, {.pause = pause});
  } else if (detector == "codex") {
    run_codex_detector(stop_flag, sink, {.pause = pause});
  } else if (detector == "grok") {
    run_grok_detector(stop_flag, sink, {.pause = pause, .clock = clock});
  } else if (detector == "antigravity") {
    run_antigravity_detector(stop_flag, sink, {.pause = pause, .clock = clock});
  } else if (detector == "cursor" || detector == "windsurf") {
    // Cursor and Windsurf share one runner and differ only in the value table passed in.
    run_editor_log_detector(detector == "cursor" ? kCursorValues : kWindsurfValues, stop_flag, sink,
                            {.pause = pause, .clock = clock});
  } else {
    // An unknown word returns at once, without running any set-up or cycle.
    return false;
  }
  return true;
}

}  // namespace quorvel::bench
