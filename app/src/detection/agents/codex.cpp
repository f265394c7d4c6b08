#include "detection/agents/codex.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "detection/common/agent_home.h"
#include "detection/common/event_trail.h"
#include "detection/common/file_name.h"
#include "detection/common/json_line.h"
#include "detection/common/line_screen.h"
#include "detection/common/lines.h"
#include "detection/common/path_queries.h"
#include "detection/common/tail_read.h"
#include "detection/common/text_match.h"
#include "detection/common/walk.h"
#include "detection/engine/agent_event.h"
#include "detection/engine/detectors.h"
#include "logging/targets.h"
#include "platform/free_memory.h"
#include "platform/known_folders.h"
#include "util/unicode_text.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

constexpr std::string_view kAgent = "codex";

constexpr std::size_t kWalkDepth = 6;
constexpr std::size_t kWalkEntries = 400;
// sessions, year, month, day: one folder a day of rollouts.
constexpr std::size_t kSessionDepth = 4;
constexpr TailReadRules kTailRead{
    .window = kTailReadWindow, .shrink = ShrinkRule::ResetAndSkip, .decoding = Decoding::Lossy};

constexpr std::array kCandidateExtensions = {"log"sv, "json"sv, "jsonl"sv};
constexpr std::array kCandidateNameWords = {"rollout"sv, "session"sv, "transcript"sv};

constexpr std::array kFinishedKinds = {"done"sv,          "completed"sv,     "agent_end"sv,     "session_done"sv,
                                       "turn_complete"sv, "task_complete"sv, "turn.completed"sv};
constexpr std::array kFinishedStatuses = {"success"sv, "finished"sv, "completed"sv};
constexpr std::array kPlainPhrases = {"turn_complete"sv, "task complete"sv};
constexpr LineScreen kScreen(LetterCase::Lowered, {kFinishedKinds, kFinishedStatuses}, {kPlainPhrases});

// Rollout lines come in an envelope, {"timestamp":…,"type":"event_msg","payload":{"type":"task_complete",…}}:
// the kind of what happened is the payload's.
constexpr std::string_view kEnvelopePayload = "payload";
constexpr std::array kKindKeys = {"type"sv, "event"sv, "kind"sv};
constexpr std::array kLineKeys = {"type"sv, "event"sv, "kind"sv, "status"sv};
constexpr JsonKeys kJsonKeys{.keys = kLineKeys, .inner = kEnvelopePayload, .inner_keys = kKindKeys};

bool says_finished_kind(const JsonMembers& members) {
  return is_one_of(members.lowered_first_key_text({"type", "event", "kind"}), kFinishedKinds);
}

bool line_says_finished(std::string_view line) {
  if (!kScreen.may_match(line)) {
    return false;
  }
  const auto look = read_json_line(line, kJsonKeys);
  if (!look) {
    return contains_any(util::to_lower(line), kPlainPhrases);
  }
  // Inside JSON only the keys speak: the phrases are not looked for there.
  return says_finished_kind(look->members) || (look->inner && says_finished_kind(*look->inner)) ||
         is_one_of(look->members.lowered_first_key_text({"status"}), kFinishedStatuses);
}

bool is_json_line(std::string_view line) { return read_json_line(line, kJsonKeys).has_value(); }

// One look, one window: at most one event. True when bytes are left unread.
bool look_at_codex_file(const fs::path& path, const EventSink& sink, const FileOffsets& offsets) {
  if (!is_codex_candidate(path)) {
    return false;
  }
  const NewText look = read_new_window(path, offsets, kTailRead);
  if (look.text.empty()) {
    return look.more_left;
  }
  if (codex_text_says_finished(look.text)) {
    log_event_source(logging::targets::kCodex, path);
    sink.emit(AgentEvent{AgentEventKind::Finished, std::string(kAgent), file_stem_text(path)});
  } else {
    log_no_finish(logging::targets::kCodex, path, split_lines(look.text));
  }
  return look.more_left;
}

}  // namespace

std::vector<fs::path> codex_roots() {
  std::vector<fs::path> roots;
  // Walking one folder twice a cycle would only double the work.
  const auto add = [&roots](fs::path folder) {
    if (std::ranges::find(roots, folder) == roots.end()) {
      roots.push_back(std::move(folder));
    }
  };
  // CODEX_HOME takes the place of ~/.codex, as it does for Codex.
  if (auto codex_home = agent_home("CODEX_HOME", ".codex")) {
    add(std::move(*codex_home));
  }
  if (const auto home = platform::known_folder(platform::KnownFolder::Profile)) {
    add(*home / ".config" / "codex");
    add(*home / ".cache" / "codex");
  }
  if (const auto roaming = platform::known_folder(platform::KnownFolder::RoamingAppData)) {
    add(*roaming / "codex");
  }
  return roots;
}

bool is_codex_candidate(const fs::path& path) {
  return passes_file_filter(path, kCandidateExtensions, kCandidateNameWords);
}

bool codex_text_says_finished(std::string_view text) {
  if (std::ranges::any_of(split_lines(text), line_says_finished)) {
    return true;
  }
  // Failing a completion line, any assistant output counts. A text of white
  // space alone cannot hold the word, so blank text never gets this far. In a
  // file of JSON records the word may stand in a prompt or in mid-turn
  // commentary: the end of the task has a record of its own.
  return lowered_contains(text, "assistant") && std::ranges::none_of(split_lines(text), is_json_line);
}

void prime_codex_root(const fs::path& root, const FileOffsets& offsets) {
  walk_root_files(root, kWalkDepth, std::nullopt, [&](const fs::path& path) { offsets.prime(path); });
}

void scan_codex_root(const fs::path& root, const EventSink& sink, const FileOffsets& offsets,
                     std::vector<fs::path>* unread) {
  walk_root_files(root, kWalkDepth, kWalkEntries, [&](const fs::path& path) {
    if (look_at_codex_file(path, sink, offsets) && unread != nullptr) {
      unread->push_back(path);
    }
  });
}

void look_at_codex_part(const RootPart& part, const EventSink& sink, const FileOffsets& offsets) {
  std::vector<fs::path> unread;
  const auto look = [&](const fs::path& path) {
    if (look_at_codex_file(path, sink, offsets)) {
      unread.push_back(path);
    }
  };
  switch (part.look) {
    case RootLook::Changes:
      for (const auto& text : part.changed) {
        if (const fs::path path(text); is_regular_not_link(path)) {
          look(path);
        }
      }
      break;
    case RootLook::Everything:
      // The walk's limit bounds a cycle's cost; it must not hide a session.
      walk_root_files(*part.root, kWalkDepth, std::nullopt, look);
      break;
    case RootLook::Walk:
      scan_codex_root(*part.root, sink, offsets, &unread);
      break;
  }
  look_again_until_read(std::move(unread),
                        [&](const fs::path& path) { return look_at_codex_file(path, sink, offsets); });
}

void run_codex_detector(StopFlag stop_flag, EventSink sink, const CodexDetectorOptions& options) {
  const FileOffsets offsets;
  WatchedRoots watched(codex_roots(), kWalkDepth, kSessionDepth, logging::targets::kCodex, options.create_feed);
  for (const auto& root : watched.roots()) {
    prime_codex_root(root, offsets);
  }
  platform::return_free_memory();  // what priming listed
  // A root that does not exist yet is looked at from the cycle in which it does.
  run_cycles(
      stop_flag,
      [&] {
        for (const auto& part : watched.next_cycle()) {
          look_at_codex_part(part, sink, offsets);
        }
        // A last line still without its line break is judged once it has stood long enough, reported or not.
        look_again_until_read(offsets.unfinished_paths(),
                              [&](const fs::path& path) { return look_at_codex_file(path, sink, offsets); });
        return watched.after_cycle(offsets.has_unfinished_lines());
      },
      options.pause, watched);
}

void start_codex_detector(DetectorState& state, EventSink sink) {
  start_detector(state, std::move(sink), "codex-detector", [](StopFlag stop_flag, EventSink worker_sink) {
    run_codex_detector(std::move(stop_flag), std::move(worker_sink));
  });
}

}  // namespace quorvel::detection
