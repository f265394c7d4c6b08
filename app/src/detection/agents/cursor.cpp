/*
 * Gives the shared editor log detector what is particular to Cursor: the folders to watch, the
 * file-name words, the kind words and the plain-text phrases that mean a finished turn, and the
 * screen built from them. start_cursor_detector hands these values to start_editor_log_detector,
 * which runs the worker on its own thread. No hook key is set, so a JSON line is judged by its
 * first kind key alone.
 */
#include "detection/agents/cursor.h"

#include <array>
#include <utility>

#include "detection/engine/detectors.h"
#include "logging/targets.h"

namespace quorvel::detection {
namespace {

using namespace std::string_view_literals;
using platform::KnownFolder;

// Roots under the roaming Cursor folder; they are added only when that folder itself exists, and
// then whether or not they exist yet.
constexpr std::array kRoamingSubFolders = {"logs"sv, "User/workspaceStorage"sv, "User/globalStorage"sv};
constexpr std::array kRoots = {
    EditorRootGroup{KnownFolder::RoamingAppData, "Cursor", kRoamingSubFolders},
    EditorRootGroup{KnownFolder::Profile, ".cursor"},
    EditorRootGroup{KnownFolder::Profile, ".cursor-tutor"},
    EditorRootGroup{KnownFolder::LocalAppData, "Programs/cursor"},
};
// A file whose name holds one of these words is a candidate even without a log, JSON or text
// extension.
constexpr std::array kNameWords = {"composer"sv, "agent"sv, "session"sv};
constexpr std::array kKindWords = {"stop"sv, "done"sv, "finished"sv, "completed"sv, "turn_complete"sv};
constexpr std::array kPhrases = {
    "finished generating response"sv, "generation complete"sv, "generation finished"sv,
    "composer task complete"sv,       "composer done"sv,       "stream finished"sv,
    "agent run completed"sv,          "finished agent step"sv, "composer bubble complete"sv,
    "finished composer run"sv,        "agent loop finished"sv,
};
// Lowered case, so "Generation Complete" passes as well; a line the screen rules out is never
// parsed or searched for phrases.
constexpr LineScreen kScreen(LetterCase::Lowered, {kKindWords}, {kPhrases});

}  // namespace

constexpr EditorLogValues kCursorValues{
    .agent = "cursor",
    .thread_name = "cursor-detector",
    .log_target = logging::targets::kCursor,
    .start_message = "Cursor detector watching roots: {}",
    .roots = kRoots,
    .name_words = kNameWords,
    .kind_words = kKindWords,
    .phrases = kPhrases,
    .screen = &kScreen,
};

void start_cursor_detector(DetectorState& state, EventSink sink) {
  start_editor_log_detector(kCursorValues, state, std::move(sink));
}

}  // namespace quorvel::detection
