#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detection/common/file_offsets.h"
#include "detection/engine/agent_event.h"
#include "detection/engine/detector_thread.h"
#include "detection/engine/event_sink.h"
#include "detection/engine/stop_flag.h"
#include "platform/change_feed.h"

namespace quorvel::detection {

// What the worker is given besides its shares; tests pace the cycles and
// choose the change feed.
struct ClaudeDetectorOptions {
  CyclePause pause = sleep_between_cycles(std::chrono::seconds(4));
  platform::ChangeFeedFactory create_feed = platform::create_change_feed;
};

// Claude Code's folders under home, WSL homes and project folders, sorted and
// without duplicates. They need not exist.
std::vector<std::filesystem::path> claude_roots();

// Hook logs, session files and transcripts: by extension or by a word in the name.
bool is_claude_candidate(const std::filesystem::path& path);

// What a file's lines are. A JSON or JSON-lines file holds records, or the
// pieces of one pretty-printed document such as Claude Code's settings: there
// only the keys of a whole record speak, for a phrase may stand in the user's
// prompt, a tool's output, the agent's own mid-turn text or a setting. Any
// other file is a log, whose plain lines a phrase may decide.
enum class ClaudeLines { Records, Log };
ClaudeLines claude_lines_of(const std::filesystem::path& path);

// The event one line says, if any; `fallback_session` is the file's stem.
std::optional<AgentEvent> claude_line_event(std::string_view line, const std::optional<std::string>& fallback_session,
                                            ClaudeLines lines);

// Reads what was appended to the file, one window, and emits one event per
// matching line; true when the look left bytes unread.
bool parse_claude_file(const std::filesystem::path& path, const EventSink& sink, const FileOffsets& offsets);

// The worker body: roots, their change feed and priming, then a look at what
// changed (or a poll of what cannot be followed) every cycle until the stop
// flag is set.
void run_claude_detector(StopFlag stop_flag, EventSink sink, const ClaudeDetectorOptions& options = {});

}  // namespace quorvel::detection
