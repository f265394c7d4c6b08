/*
 * Gives the shared editor log detector what is particular to Windsurf: its folders, file-name
 * words, kind words and phrases, plus a hook key. Windsurf's hook records name themselves under
 * "agent_action_name", so a JSON line holding that key is a finished turn only when it names
 * post_cascade_response; a line of any other hook is no event, whatever its type or status says.
 */
#include "detection/agents/windsurf.h"

#include <array>
#include <utility>

#include "detection/engine/detectors.h"
#include "logging/targets.h"

namespace quorvel::detection {
namespace {

using namespace std::string_view_literals;
using platform::KnownFolder;

// Roots under the roaming Windsurf folder, added only when that folder exists.
constexpr std::array kRoamingSubFolders = {"logs"sv, "User/workspaceStorage"sv};
constexpr std::array kRoots = {
    EditorRootGroup{KnownFolder::RoamingAppData, "Windsurf", kRoamingSubFolders},
    EditorRootGroup{KnownFolder::Profile, ".windsurf"},
};
constexpr std::array kNameWords = {"cascade"sv, "agent"sv, "session"sv};
constexpr std::array kKindWords = {"stop"sv,      "done"sv,         "finished"sv,
                                   "completed"sv, "cascade_done"sv, "turn_complete"sv};
constexpr std::array kPhrases = {"cascade finished"sv,    "cascade done"sv,  "step completed"sv,
                                 "generation complete"sv, "turn complete"sv, "task complete"sv};
// Cascade's hooks name themselves in their input; the last of a reply is this one.
constexpr std::string_view kEndHook = "post_cascade_response";
// The end hook is screened beside the kind words, so a line whose only sign of finishing is the
// hook name still reaches the JSON reading and is not screened out.
constexpr LineScreen kScreen(LetterCase::Lowered, {kKindWords, std::span(&kEndHook, 1)}, {kPhrases});

}  // namespace

constexpr EditorLogValues kWindsurfValues{
    .agent = "windsurf",
    .thread_name = "windsurf-detector",
    .log_target = logging::targets::kWindsurf,
    .start_message = "Windsurf detector watching roots: {}",
    .roots = kRoots,
    .name_words = kNameWords,
    .kind_words = kKindWords,
    .phrases = kPhrases,
    .screen = &kScreen,
    .hook_key = "agent_action_name",
    .end_hook = kEndHook,
};

void start_windsurf_detector(DetectorState& state, EventSink sink) {
  start_editor_log_detector(kWindsurfValues, state, std::move(sink));
}

}  // namespace quorvel::detection
