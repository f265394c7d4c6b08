#pragma once

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "detection/common/file_offsets.h"
#include "detection/common/line_screen.h"
#include "detection/common/rescan_timer.h"
#include "detection/common/walk.h"
#include "detection/engine/detector_state.h"
#include "detection/engine/detector_thread.h"
#include "detection/engine/event_sink.h"
#include "detection/engine/stop_flag.h"
#include "platform/change_feed.h"
#include "platform/known_folders.h"

namespace quorvel::detection {

// One folder of an editor under a known folder: a root when it is a folder
// (following links), and then each of its sub-folders is a root as well,
// whether it exists yet or not.
struct EditorRootGroup {
  platform::KnownFolder known_folder;
  std::string_view folder;
  std::span<const std::string_view> sub_folders{};
};

// Everything in which two editors' log detectors differ; the walk, the cycle,
// the rescans, the tail read and the candidate extensions are shared.
struct EditorLogValues {
  std::string_view agent;
  std::string_view thread_name;
  std::string_view log_target;
  fmt::format_string<std::string> start_message;  // the rendered root list goes in its {}
  std::span<const EditorRootGroup> roots;
  std::span<const std::string_view> name_words;  // file-name words of the candidate filter, lower case
  std::span<const std::string_view> kind_words;  // values of the first kind key that mean finished, lower case
  std::span<const std::string_view> phrases;     // texts of a lower-cased plain line that mean finished
  const LineScreen* screen;                      // of the kind words, the end hook and the phrases
  // For an editor whose hooks name themselves under `hook_key`, the one hook
  // that ends the agent's reply; a line of any other hook is no event.
  std::string_view hook_key = {};
  std::string_view end_hook = {};
};

// What the worker is given besides its shares; tests pace the cycles, move
// the rescan clock themselves and choose the change feed.
struct EditorLogOptions {
  CyclePause pause = sleep_between_cycles(std::chrono::milliseconds(800));
  RescanTimer::Clock clock = std::chrono::steady_clock::now;
  platform::ChangeFeedFactory create_feed = platform::create_change_feed;
};

// The editor's roots, sorted and without duplicates; a sub-folder need not exist.
std::vector<std::filesystem::path> editor_roots(const EditorLogValues& values);

// The list as the start-up line shows it: ["/a", "/b"], each path quoted.
std::string render_roots(const std::vector<std::filesystem::path>& roots);

// Logs, JSON and text files by extension, and files with one of the editor's
// words in their name.
bool is_editor_candidate(const EditorLogValues& values, const std::filesystem::path& path);

// Priming enters every candidate file under an existing root at its current
// size, replacing any entry, however many there are; a rescan enters only the
// files not known yet that a walk within its limits reaches. A folder that
// two roots reach is listed once through `listings`.
void prime_editor_root(const EditorLogValues& values, const std::filesystem::path& root, const FileOffsets& offsets,
                       FolderListings* listings = nullptr);
void rescan_editor_root(const EditorLogValues& values, const std::filesystem::path& root, const FileOffsets& offsets,
                        FolderListings* listings = nullptr);

// Whether one line, trimmed of white space, says finished: a JSON line by its
// hook or its kind alone, for only the keys of a record speak (a hook's input
// holds the user's prompt and the tools' output); a plain line by a phrase
// anywhere in it.
bool editor_line_matches(const EditorLogValues& values, std::string_view line);

// Reads what was appended to the file, one window, and emits one event, with
// the file's stem as session, when any of its lines matched; true when the
// look left bytes unread.
bool parse_editor_file(const EditorLogValues& values, const std::filesystem::path& path, const EventSink& sink,
                       const FileOffsets& offsets);

// The worker body: roots, the start-up line, the change feed, priming, then
// cycles until the stop flag is set. A cycle reads the known files that
// changed; a rescan enters the new candidate files the feed saw.
void run_editor_log_detector(const EditorLogValues& values, StopFlag stop_flag, EventSink sink,
                             const EditorLogOptions& options = {});

// The start operation: the worker on its own thread, with the editor's thread name.
void start_editor_log_detector(const EditorLogValues& values, DetectorState& state, EventSink sink);

}  // namespace quorvel::detection
