#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

#include "detection/common/file_offsets.h"
#include "detection/common/rescan_timer.h"
#include "detection/engine/detector_thread.h"
#include "detection/engine/event_sink.h"
#include "detection/engine/stop_flag.h"
#include "platform/change_feed.h"

namespace quorvel::detection {

// What the worker is given besides its shares; tests pace the cycles, move
// the clock that decides when to look for new session files and choose the
// change feed.
struct GrokDetectorOptions {
  CyclePause pause = sleep_between_cycles(std::chrono::milliseconds(750));
  RescanTimer::Clock clock = std::chrono::steady_clock::now;
  platform::ChangeFeedFactory create_feed = platform::create_change_feed;
};

// GROK_HOME when it is set to non-empty UTF-8 text, else ~/.grok (./.grok
// without a home folder). Asked anew at every call.
std::filesystem::path grok_home();

// Every file named exactly "events.jsonl" under the home's "sessions" folder,
// down to depth 4, in walk order; none when "sessions" is not a folder.
std::vector<std::filesystem::path> grok_session_files();

// Whether one line, trimmed of white space, is a JSON object whose "type" is
// exactly "turn_ended".
bool is_grok_turn_end(std::string_view line);

// Reads everything appended to the session file and emits one event per turn
// end, with the session folder's name as session. Bytes that are not UTF-8 are
// left unconsumed, to be tried again at the next look.
void parse_grok_file(const std::filesystem::path& path, const EventSink& sink, const FileOffsets& offsets);

// The worker body: the start-up line, the change feed and priming, then every
// cycle a look at each followed file that changed, with a rescan for new
// session files every 5 s or more.
void run_grok_detector(StopFlag stop_flag, EventSink sink, const GrokDetectorOptions& options = {});

}  // namespace quorvel::detection
