#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "detection/agents/antigravity_files.h"
#include "detection/agents/antigravity_metadata.h"
#include "detection/agents/antigravity_session.h"
#include "detection/common/file_offsets.h"
#include "detection/common/rescan_timer.h"
#include "detection/engine/detector_thread.h"
#include "detection/engine/event_sink.h"
#include "detection/engine/stop_flag.h"
#include "platform/change_feed.h"

namespace quorvel::detection {

// What the worker is given besides its shares; tests pace the cycles, move
// the clock that decides when new files are looked for and choose the change
// feed.
struct AntigravityDetectorOptions {
  CyclePause pause = sleep_between_cycles(std::chrono::milliseconds(1500));
  RescanTimer::Clock clock = std::chrono::steady_clock::now;
  platform::ChangeFeedFactory create_feed = platform::create_change_feed;
};

// One transcript or log line, white space trimmed: a planner response of the
// model that calls no tools, or a type naming a walkthrough, a completed task
// or something finished.
bool is_antigravity_finding(std::string_view line);

// Reads what was appended to a transcript or log file, one window, and emits
// one event per finding; true when the look left bytes unread.
bool parse_antigravity_log(const std::filesystem::path& path, const EventSink& sink, const FileOffsets& offsets);

// The worker body: roots, their change feed, priming, then cycles until the
// stop flag is set. Each cycle reads the known transcripts and log files that
// changed; once the scan interval has passed it also enters the new files and
// checks the metadata files that changed.
void run_antigravity_detector(StopFlag stop_flag, EventSink sink, const AntigravityDetectorOptions& options = {});

}  // namespace quorvel::detection
