/*
 * Polls Antigravity's log and metadata files on a timer, with no change feed. Priming stores the
 * current length of every log and the time of every metadata file, so nothing present at start is
 * reported. Every 1.5 s a scan enters logs and metadata files not known yet; every cycle each
 * followed log's appended text is read and each finding line emits an event. The metadata files
 * found by that cycle's scan are checked last, against the modified times kept across cycles.
 */
#include "detection/antigravity.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cstdint>
#include <ranges>
#include <utility>
#include <vector>

#include "detection/common/json_line.h"
#include "detection/common/line_screen.h"
#include "detection/common/lines.h"
#include "detection/common/tail_read.h"
#include "detection/detectors.h"
#include "logging/log.h"
#include "util/quoted.h"
#include "util/unicode_text.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "belvik_lib::detection::antigravity";

constexpr std::chrono::milliseconds kScanInterval(1500);
// A new file smaller than this is read from its start, a larger one from its end.
constexpr std::uint64_t kReadFromStartBelow = 32768;
// At most one window of a log is read at each look.
constexpr TailReadRules kTailRead{
    .window = kTailReadWindow, .shrink = ShrinkRule::ResetAndRead, .decoding = Decoding::Lossy};

constexpr std::string_view kPlannerResponse = "PLANNER_RESPONSE";
constexpr std::string_view kTaskCompleted = "TASK_COMPLETED";
constexpr std::string_view kWalkthrough = "WALKTHROUGH";
constexpr std::string_view kFinished = "FINISHED";
// The types the rules compare whole, and the words they look for inside a type.
constexpr std::array kWholeTypes = {kPlannerResponse, kTaskCompleted};
constexpr std::array kTypeWords = {kWalkthrough, kFinished};
// Exact case: a line must hold one of the whole types or type words as written, else it is not
// parsed.
constexpr LineScreen kScreen(LetterCase::Exact, {kWholeTypes}, {kTypeWords});

// Only these three keys are read from a line.
constexpr std::array kJsonKeys = {std::string_view("type"), std::string_view("source"), std::string_view("tool_calls")};

// A missing tool_calls, or one that is not an array (null, say), counts as calling no tools.
bool calls_no_tools(const JsonMembers& line) {
  const JsonMember* tool_calls = line.find("tool_calls");
  return tool_calls == nullptr || tool_calls->type != JsonType::Array;
}

std::string rendered(const std::vector<fs::path>& roots) {
  return fmt::format(
      "[{}]",
      fmt::join(roots | std::views::transform([](const fs::path& root) { return util::quoted(root.string()); }), ", "));
}

// The lock is held from the check to the insert. Example: a new 10,000-byte log is entered at 0
// and read whole at the next look; a 40,000-byte one at 40,000, so only later appends are read. A
// file whose length cannot be had stays out until a later scan.
void enter_new_log_file(const fs::path& path, const FileOffsets& offsets) {
  const auto map = offsets.lock();
  if (map->contains(path)) {
    return;
  }
  if (const auto length = current_file_length(path)) {
    map->emplace(path, *length < kReadFromStartBelow ? 0 : *length);
  }
}

// Enters the files not known yet, and returns the metadata files found.
std::vector<fs::path> scan(const std::vector<fs::path>& roots, const FileOffsets& offsets, ModifiedTimes& times) {
  AntigravityFiles files = antigravity_files(roots);
  for (const auto& path : files.logs) {
    enter_new_log_file(path, offsets);
  }
  for (const auto& path : files.metadata) {
    times.enter_if_absent(path);
  }
  return std::move(files.metadata);
}

}  // namespace

// Example: type "PLANNER_RESPONSE" with source "MODEL" and no tool calls is a finding; with a
// tool_calls array it is not, since that type matches no other rule. A missing type or source
// reads as "", which matches nothing.
bool is_antigravity_finding(std::string_view line) {
  if (!kScreen.may_match(line)) {
    return false;
  }
  const auto look = read_json_line(line, {kJsonKeys});
  if (!look) {
    return false;
  }
  const auto type = look->members.first_key_text({"type"}).value_or("");
  const auto source = look->members.first_key_text({"source"}).value_or("");
  if (type == kPlannerResponse && source == "MODEL" && calls_no_tools(look->members)) {
    return true;
  }
  return type.contains(kWalkthrough) || type == kTaskCompleted || type.contains(kFinished);
}

void parse_antigravity_log(const fs::path& path, const EventSink& sink, const FileOffsets& offsets) {
  // Empty text means nothing was appended, so the session id is not worked out.
  const std::string text = read_new_text(path, offsets, kTailRead);
  if (text.empty()) {
    return;
  }
  const auto session = antigravity_session_id(path);
  // Unlike the editor detectors, each finding line emits its own event, so one look can give
  // several.
  for (const auto line : split_lines(text)) {
    const auto trimmed = util::trim_white_space(line);
    if (!trimmed.empty() && is_antigravity_finding(trimmed)) {
      sink.emit(antigravity_event(session));
    }
  }
}

void run_antigravity_detector(StopFlag stop_flag, EventSink sink, const AntigravityDetectorOptions& options) {
  const auto roots = antigravity_roots();
  logging::info(kTarget, "Antigravity detector roots: {}", rendered(roots));
  const FileOffsets offsets;
  ModifiedTimes times;
  {
    const AntigravityFiles files = antigravity_files(roots);
    for (const auto& path : files.logs) {
      offsets.prime(path);
    }
    for (const auto& path : files.metadata) {
      times.prime(path);
    }
  }
  // The scan times are not reset when a cycle does not scan.
  RescanTimer scan_timer(kScanInterval, options.clock);  // counts from the end of priming
  run_cycles(
      stop_flag,
      [&] {
        const bool scanning = scan_timer.due();
        // The metadata pass checks the files this cycle's scan found: listing
        // the folders again could only add files that appeared since, which the
        // pass would report at once although a file first seen is not reported.
        std::vector<fs::path> metadata_files;
        if (scanning) {
          metadata_files = scan(roots, offsets, times);
          scan_timer.restart();
        }
        // Every followed log is read every cycle, not only when a scan runs.
        for (const auto& path : offsets.paths()) {
          parse_antigravity_log(path, sink, offsets);
        }
        // Empty on cycles that did not scan, so metadata is checked only at the scan interval.
        for (const auto& path : metadata_files) {
          check_antigravity_metadata(path, sink, times);
        }
      },
      options.pause);
}

// The worker runs on its own thread under the name "antigravity-detector", with the default
// options.
void start_antigravity_detector(DetectorState& state, EventSink sink) {
  start_detector(state, std::move(sink), "antigravity-detector", [](StopFlag stop_flag, EventSink worker_sink) {
    run_antigravity_detector(std::move(stop_flag), std::move(worker_sink));
  });
}

}  // namespace quorvel::detection
