#include "detection/agents/grok.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "detection/common/agent_home.h"
#include "detection/common/event_trail.h"
#include "detection/common/file_lines.h"
#include "detection/common/file_name.h"
#include "detection/common/json_file.h"
#include "detection/common/json_line.h"
#include "detection/common/line_screen.h"
#include "detection/common/lines.h"
#include "detection/common/new_files.h"
#include "detection/common/path_queries.h"
#include "detection/common/tail_read.h"
#include "detection/common/walk.h"
#include "detection/common/watched_roots.h"
#include "detection/engine/agent_event.h"
#include "detection/engine/detectors.h"
#include "logging/log.h"
#include "logging/targets.h"
#include "platform/free_memory.h"
#include "util/quoted.h"
#include "util/unicode_text.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAgent = "grok";
constexpr std::string_view kHomeFolder = ".grok";

constexpr std::size_t kWalkDepth = 4;
// One folder a session.
constexpr std::size_t kSessionDepth = 1;
constexpr std::string_view kEventsFile = "events.jsonl";
constexpr std::chrono::seconds kRescanInterval(5);
// Looks are 750 ms apart and new files start at their length, so what one look
// reads is small; it must be whole UTF-8, else it waits for the next look.
constexpr TailReadRules kTailRead{
    .window = std::nullopt, .shrink = ShrinkRule::ResetAndRead, .decoding = Decoding::Strict};
constexpr std::string_view kTurnEnded = "turn_ended";
constexpr std::string_view kTypeKey = "type";
constexpr JsonKeys kJsonKeys{std::span(&kTypeKey, 1)};
constexpr LineScreen kScreen(LetterCase::Exact, {std::span(&kTurnEnded, 1)}, {});
// Everything appended is judged, but read a piece at a time; a line longer than
// a piece is judged from the file, so that a look holds no more than two pieces.
constexpr std::size_t kPieceBytes = kTailReadWindow;
constexpr std::size_t kLongestHeldLine = kTailReadWindow;

bool says_turn_ended(const std::optional<JsonLook>& look) {
  return look && look->members.first_key_text({kTypeKey}) == kTurnEnded;
}

// A line too long to hold, judged as is_grok_turn_end judges its text. The
// screen is left out: it only ever spares the JSON reading, never changes the verdict.
bool is_grok_turn_end_at(const platform::ReadOnlyFile& file, const FileLine& line) {
  const auto place = trimmed_place(file, line);
  return place && says_turn_ended(read_json_range(file, place->begin, place->end, kJsonKeys));
}

}  // namespace

fs::path grok_home() { return agent_home("GROK_HOME", kHomeFolder).value_or(fs::path(".") / kHomeFolder); }

std::vector<fs::path> grok_session_files() {
  const fs::path sessions = grok_home() / "sessions";
  std::vector<fs::path> files;
  if (!is_folder(sessions)) {
    return files;
  }
  walk_root_files(sessions, kWalkDepth, std::nullopt, [&](const fs::path& path) {
    if (path.filename() == kEventsFile) {
      files.push_back(path);
    }
  });
  return files;
}

bool is_grok_turn_end(std::string_view line) {
  const auto trimmed = util::trim_white_space(line);
  if (trimmed.empty() || !kScreen.may_match(trimmed)) {
    return false;
  }
  return says_turn_ended(read_json_line(trimmed, kJsonKeys));
}

void parse_grok_file(const fs::path& path, const EventSink& sink, const FileOffsets& offsets) {
  const auto range = take_new_range(path, offsets, kTailRead, kPieceBytes);
  if (!range) {
    return;
  }
  const auto session = file_name_text(path.parent_path());
  std::size_t judged = 0;
  bool finished = false;
  for_each_file_line(range->file, range->begin, range->end, kPieceBytes, kLongestHeldLine, [&](const FileLine& line) {
    if (!line.held || !is_blank_line(line.text)) {
      ++judged;
    }
    if (line.held ? is_grok_turn_end(line.text) : is_grok_turn_end_at(range->file, line)) {
      log_event_source(logging::targets::kGrok, path, line.text);
      sink.emit(AgentEvent{AgentEventKind::Finished, std::string(kAgent), session});
      finished = true;
    }
  });
  if (!finished) {
    log_no_finish(logging::targets::kGrok, path, judged);
  }
}

void run_grok_detector(StopFlag stop_flag, EventSink sink, const GrokDetectorOptions& options) {
  logging::info(logging::targets::kGrok, "Grok detector watching {}", util::quoted_path(grok_home()));
  const FileOffsets offsets;
  WatchedRoots watched({grok_home() / "sessions"}, kWalkDepth, kSessionDepth, logging::targets::kGrok,
                       options.create_feed);
  for (const auto& path : grok_session_files()) {
    offsets.prime(path);
  }
  platform::return_free_memory();  // what priming listed
  RescanTimer rescan(kRescanInterval, options.clock);
  NewFiles new_files(1);
  run_cycles(
      stop_flag,
      [&] {
        auto part = std::move(watched.next_cycle().front());
        new_files.note(0, part.look);
        std::vector<fs::path> changed;
        for (auto& text : part.changed) {
          fs::path path(std::move(text));
          if (path.filename() != kEventsFile) {
            continue;
          }
          if (offsets.offset(path)) {
            changed.push_back(std::move(path));
          } else {
            new_files.add(std::move(path));
          }
        }
        if (rescan.due()) {
          // New session files start at the length they have now.
          std::size_t entered = 0;
          new_files.take(
              [&](std::size_t, RootLook) {
                for (const auto& path : grok_session_files()) {
                  entered += offsets.enter_if_absent(path) ? 1 : 0;
                }
              },
              [&](const fs::path& path) {
                if (is_regular_not_link(path)) {
                  entered += offsets.enter_if_absent(path) ? 1 : 0;
                }
              });
          logging::debug(logging::targets::kGrok, "Rescan found {} new file(s)", entered);
          rescan.restart();
        }
        if (part.look == RootLook::Changes) {
          for (const auto& path : changed) {
            parse_grok_file(path, sink, offsets);
          }
        } else {
          for (const auto path : offsets.paths()) {
            parse_grok_file(path, sink, offsets);
          }
        }
        // A last line still without its line break is judged once it has stood long enough, reported or not.
        for (const auto& path : offsets.unfinished_paths()) {
          parse_grok_file(path, sink, offsets);
        }
        return watched.after_cycle(!new_files.empty() || offsets.has_unfinished_lines());
      },
      options.pause, watched);
}

void start_grok_detector(DetectorState& state, EventSink sink) {
  start_detector(state, std::move(sink), "grok-detector", [](StopFlag stop_flag, EventSink worker_sink) {
    run_grok_detector(std::move(stop_flag), std::move(worker_sink));
  });
}

}  // namespace quorvel::detection
