#include "detection/agents/antigravity.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cstdint>
#include <ranges>
#include <system_error>
#include <utility>
#include <vector>

#include "detection/common/event_trail.h"
#include "detection/common/json_line.h"
#include "detection/common/line_screen.h"
#include "detection/common/lines.h"
#include "detection/common/new_files.h"
#include "detection/common/path_queries.h"
#include "detection/common/tail_read.h"
#include "detection/common/watched_roots.h"
#include "detection/engine/detectors.h"
#include "logging/log.h"
#include "logging/targets.h"
#include "platform/free_memory.h"
#include "util/quoted.h"
#include "util/unicode_text.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kScanInterval(1500);
// The deepest file looked at: brain, conversation, .system_generated, logs, transcript.jsonl.
constexpr std::size_t kWatchDepth = 5;
// brain, conversation: one folder a conversation (and under the logs root, one a launch).
constexpr std::size_t kSessionDepth = 2;
// A new file smaller than this is read from its start, a larger one from its end.
constexpr std::uint64_t kReadFromStartBelow = 32768;
constexpr TailReadRules kTailRead{
    .window = kTailReadWindow, .shrink = ShrinkRule::ResetAndRead, .decoding = Decoding::Lossy};

constexpr std::string_view kPlannerResponse = "PLANNER_RESPONSE";
constexpr std::string_view kTaskCompleted = "TASK_COMPLETED";
constexpr std::string_view kWalkthrough = "WALKTHROUGH";
constexpr std::string_view kFinished = "FINISHED";
// The types the rules compare whole, and the words they look for inside a type.
constexpr std::array kWholeTypes = {kPlannerResponse, kTaskCompleted};
constexpr std::array kTypeWords = {kWalkthrough, kFinished};
constexpr LineScreen kScreen(LetterCase::Exact, {kWholeTypes}, {kTypeWords});

constexpr std::array kJsonKeys = {std::string_view("type"), std::string_view("source"), std::string_view("tool_calls")};

bool calls_no_tools(const JsonMembers& line) {
  const JsonMember* tool_calls = line.find("tool_calls");
  return tool_calls == nullptr || tool_calls->type != JsonType::Array;
}

std::string rendered(const std::vector<fs::path>& roots) {
  return fmt::format(
      "[{}]",
      fmt::join(roots | std::views::transform([](const fs::path& root) { return util::quoted(root.string()); }), ", "));
}

void enter_new_log_file(const fs::path& path, const FileOffsets& offsets) {
  const auto table = offsets.lock();
  if (table->offsets.contains(path)) {
    return;
  }
  if (const auto length = current_file_length(path)) {
    FileOffsets::store(table->offsets, path, *length < kReadFromStartBelow ? 0 : *length);
  }
}

// Where the cycles stand with the files they cannot follow through the change
// feed: those reached through a link are read at every look.
struct Linked {
  PathSet logs;
  PathSet metadata;
};

void note_link(const fs::path& root, const fs::path& path, PathSet& linked) {
  if (passes_through_link(root, path)) {
    linked.insert(path);
  }
}

// A scan's walk of one root: enters the log files not known yet, to be read
// in this cycle, and adds the metadata files found to the pass, which judges
// one not known yet at once.
void scan_root(const fs::path& root, const FileOffsets& offsets, ModifiedTimes& times, Linked& linked, PathSet& to_read,
               std::vector<fs::path>& metadata_pass) {
  AntigravityFiles files = antigravity_files({root});
  for (const auto& path : files.logs) {
    if (!offsets.offset(path)) {
      note_link(root, path, linked.logs);
      to_read.insert(path);
    }
    enter_new_log_file(path, offsets);
  }
  for (auto& path : files.metadata) {
    if (!times.contains(path)) {
      note_link(root, path, linked.metadata);
    }
    metadata_pass.push_back(std::move(path));
  }
}

}  // namespace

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

bool parse_antigravity_log(const fs::path& path, const EventSink& sink, const FileOffsets& offsets) {
  const NewText look = read_new_window(path, offsets, kTailRead);
  if (look.text.empty()) {
    return look.more_left;
  }
  const auto session = antigravity_session_id(path);
  const auto lines = split_lines(look.text);
  bool finished = false;
  for (const auto line : lines) {
    const auto trimmed = util::trim_white_space(line);
    if (!trimmed.empty() && is_antigravity_finding(trimmed)) {
      log_event_source(logging::targets::kAntigravity, path, trimmed);
      sink.emit(antigravity_event(session));
      finished = true;
    }
  }
  if (!finished) {
    log_no_finish(logging::targets::kAntigravity, path, lines);
  }
  return look.more_left;
}

void run_antigravity_detector(StopFlag stop_flag, EventSink sink, const AntigravityDetectorOptions& options) {
  const auto roots = antigravity_roots();
  logging::info(logging::targets::kAntigravity, "Antigravity detector roots: {}", rendered(roots));
  const FileOffsets offsets;
  ModifiedTimes times;
  WatchedRoots watched(roots, kWatchDepth, kSessionDepth, logging::targets::kAntigravity, options.create_feed);
  Linked linked;
  for (const auto& root : roots) {
    const AntigravityFiles files = antigravity_files({root});
    for (const auto& path : files.logs) {
      offsets.prime(path);
      note_link(root, path, linked.logs);
    }
    for (const auto& path : files.metadata) {
      times.prime(path);
      note_link(root, path, linked.metadata);
    }
  }
  platform::return_free_memory();                        // what priming listed
  RescanTimer scan_timer(kScanInterval, options.clock);  // counts from the end of priming
  NewFiles new_files(roots.size());
  PathSet changed_metadata;  // known metadata files changed since the last pass
  run_cycles(
      stop_flag,
      [&] {
        PathSet changed_logs = linked.logs;
        const auto read_whole =
            take_cycle_parts(watched, watched.next_cycle(), new_files, [&](const fs::path& root, fs::path path) {
              const auto kind = antigravity_file_kind(root, path);
              if (kind == AntigravityFileKind::Log && offsets.offset(path)) {
                changed_logs.insert(std::move(path));
              } else if (kind == AntigravityFileKind::Metadata && times.contains(path)) {
                changed_metadata.insert(std::move(path));
              } else if (kind != AntigravityFileKind::None) {
                new_files.add(std::move(path));
              }
            });
        // The metadata pass checks the files this cycle's scan found and those
        // that changed: a file that appeared since the last pass is judged
        // when first seen, as a rewritten one is.
        std::vector<fs::path> metadata_pass;
        const bool scanning = scan_timer.due();
        if (scanning) {
          new_files.take([&](std::size_t root,
                             RootLook) { scan_root(roots[root], offsets, times, linked, changed_logs, metadata_pass); },
                         [&](const fs::path& path) {
                           if (!is_regular(path)) {
                             return;
                           }
                           // A link's target changes unseen by the feed: read it every cycle.
                           std::error_code error;
                           const bool is_link = fs::is_symlink(path, error);
                           if (has_metadata_name(path)) {
                             metadata_pass.push_back(path);
                             if (is_link) {
                               linked.metadata.insert(path);
                             }
                           } else {
                             enter_new_log_file(path, offsets);
                             if (is_link) {
                               linked.logs.insert(path);
                             }
                             changed_logs.insert(path);  // a small one is read from its start now
                           }
                         });
          scan_timer.restart();
        }
        for_each_file_to_read(offsets, changed_logs, read_whole,
                              [&](const fs::path& path) { return parse_antigravity_log(path, sink, offsets); });
        if (scanning) {
          metadata_pass.insert(metadata_pass.end(), changed_metadata.begin(), changed_metadata.end());
          metadata_pass.insert(metadata_pass.end(), linked.metadata.begin(), linked.metadata.end());
          changed_metadata.clear();
          for (const auto& path : metadata_pass) {
            check_antigravity_metadata(path, sink, times);
          }
        }
        // Linked files change unseen by the feed; the rest waits for the scan.
        const bool pending = !new_files.empty() || !changed_metadata.empty() || !linked.logs.empty() ||
                             !linked.metadata.empty() || offsets.has_unfinished_lines();
        return watched.after_cycle(pending);
      },
      options.pause, watched);
}

void start_antigravity_detector(DetectorState& state, EventSink sink) {
  start_detector(state, std::move(sink), "antigravity-detector", [](StopFlag stop_flag, EventSink worker_sink) {
    run_antigravity_detector(std::move(stop_flag), std::move(worker_sink));
  });
}

}  // namespace quorvel::detection
