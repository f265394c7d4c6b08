#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

#include "detection/common/file_offsets.h"
#include "detection/common/watched_roots.h"
#include "detection/engine/detector_thread.h"
#include "detection/engine/event_sink.h"
#include "detection/engine/stop_flag.h"
#include "platform/change_feed.h"

namespace quorvel::detection {

// What the worker is given besides its shares; tests pace the cycles and
// choose the change feed.
struct CodexDetectorOptions {
  CyclePause pause = sleep_between_cycles(std::chrono::seconds(2));
  platform::ChangeFeedFactory create_feed = platform::create_change_feed;
};

// Codex's home ($CODEX_HOME, else ~/.codex), configuration, cache and
// session folders, in a fixed order, whether or not they exist. A folder
// named twice (the roaming folder is ~/.config on Linux) is kept once, at its
// first place.
std::vector<std::filesystem::path> codex_roots();

// Logs, sessions and transcripts: by extension or by a word in the name.
bool is_codex_candidate(const std::filesystem::path& path);

// Whether one look's new text at a file shows a finished turn: a completion
// line (in a rollout's envelope, its payload's kind), or else any assistant
// output at all, unless a line of the text is JSON: inside a record (a
// rollout's envelope, a history entry holding the user's prompt) only the
// keys speak.
bool codex_text_says_finished(std::string_view text);

// Stores the current length of every regular file under the root, whatever its
// name and however many there are: a session that is resumed later goes on
// from where it was at start.
void prime_codex_root(const std::filesystem::path& root, const FileOffsets& offsets);

// One look at every candidate file a walk of the root reaches within its
// limits: at most one event per file. The files whose look left bytes unread
// are added to `unread` when given.
void scan_codex_root(const std::filesystem::path& root, const EventSink& sink, const FileOffsets& offsets,
                     std::vector<std::filesystem::path>* unread = nullptr);

// One cycle's look at one root: what changed, everything, or the walk; then
// at once the rest of whatever a look left unread.
void look_at_codex_part(const RootPart& part, const EventSink& sink, const FileOffsets& offsets);

// The worker body: roots, their change feed and priming, then a look at each
// root every cycle until the stop flag is set.
void run_codex_detector(StopFlag stop_flag, EventSink sink, const CodexDetectorOptions& options = {});

}  // namespace quorvel::detection
