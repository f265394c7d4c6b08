#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

#include "detection/common/detector_thread.h"
#include "detection/common/file_offsets.h"
#include "detection/event_sink.h"
#include "detection/stop_flag.h"

namespace quorvel::detection {

// What the worker is given besides its shares; tests pace the cycles.
struct CodexDetectorOptions {
  CyclePause pause = sleep_between_cycles(std::chrono::seconds(2));
};

// Codex's configuration, cache and session folders, in a fixed order, whether
// or not they exist. A folder named twice (the roaming folder is ~/.config on
// Linux) is kept once, at its first place.
std::vector<std::filesystem::path> codex_roots();

// Logs, sessions and transcripts: by extension or by a word in the name.
bool is_codex_candidate(const std::filesystem::path& path);

// Whether one look's new text at a file shows a finished turn: a completion
// line (in a rollout's envelope, its payload's kind), or else any assistant
// output at all, unless a line of the text is an envelope: there assistant
// output is mid-turn commentary.
bool codex_text_says_finished(std::string_view text);

// Stores the current length of every regular file under the root, whatever its name.
void prime_codex_root(const std::filesystem::path& root, const FileOffsets& offsets);

// One look at every candidate file under the root: at most one event per file.
void scan_codex_root(const std::filesystem::path& root, const EventSink& sink, const FileOffsets& offsets);

// The worker body: roots and priming, then a scan of every root each cycle
// until the stop flag is set.
void run_codex_detector(StopFlag stop_flag, EventSink sink, const CodexDetectorOptions& options = {});

}  // namespace quorvel::detection
