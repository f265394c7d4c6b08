/*
 * Runs the shared worker for editors that write logs, driven by one EditorLogValues. editor_roots
 * turns known folders into sorted roots; priming enters every candidate file at its current size,
 * so text already present is never reported. Each cycle then splits what the change feed saw:
 * changed files already followed are read, while unknown candidates wait in NewFiles until a
 * rescan, at most every 4 s, enters them. parse_editor_file reads one window of appended text per
 * look and emits at most one Finished event. The offsets are shared by priming, rescans and reads,
 * so each appended byte is looked at once.
 */
#include "detection/agents/editor_log_detector.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "detection/common/event_trail.h"
#include "detection/common/file_name.h"
#include "detection/common/json_line.h"
#include "detection/common/lines.h"
#include "detection/common/new_files.h"
#include "detection/common/path_queries.h"
#include "detection/common/tail_read.h"
#include "detection/common/text_match.h"
#include "detection/common/walk.h"
#include "detection/common/watched_roots.h"
#include "logging/log.h"
#include "platform/free_memory.h"
#include "util/quoted.h"
#include "util/unicode_text.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using namespace std::chrono_literals;

// Also the depth the change feed watches; the walks and the feed reach the same files.
constexpr std::size_t kWalkDepth = 6;
// Rescans and RootLook::Changes walks stop after this many entries; priming and Everything walks
// pass nullopt and go on.
constexpr std::optional<std::size_t> kEntryLimit = 500;
// One folder an editor launch (logs) or a workspace (workspace storage).
constexpr std::size_t kSessionDepth = 1;
// A new file the feed saw is not read until a rescan enters it, so it can wait up to this long.
constexpr std::chrono::milliseconds kRescanInterval = 4s;
// One window per look: a larger append is finished over later looks, through the more_left that
// parse_editor_file returns.
constexpr TailReadRules kTailRead{
    .window = kTailReadWindow, .shrink = ShrinkRule::ResetAndRead, .decoding = Decoding::Lossy};

constexpr std::array kCandidateExtensions = {"jsonl"sv, "json"sv, "log"sv, "txt"sv};

// Non-candidates are only logged, and only after the enabled check, so a quoted path is built just
// when debug output is on; `listings` lets two roots that reach one folder list it once.
void walk_candidates(const EditorLogValues& values, const fs::path& root, std::optional<std::size_t> entries,
                     FolderListings* listings, const std::function<void(const fs::path&)>& on_candidate) {
  walk_root_files(
      root, kWalkDepth, entries,
      [&](const fs::path& path) {
        if (is_editor_candidate(values, path)) {
          on_candidate(path);
        } else if (logging::enabled(logging::Level::Debug, values.log_target)) {
          logging::debug(values.log_target, "Passed over {}: not a file this agent writes", util::quoted_path(path));
        }
      },
      listings);
}

// A hook key, when the editor has one and the record holds it, decides alone: for Windsurf
// {"agent_action_name":"pre_user_prompt","type":"done"} is false although "done" is a kind word;
// without a hook the lowered first of type, event or status must be a kind word.
bool record_says_finished(const EditorLogValues& values, const JsonMembers& record) {
  if (!values.hook_key.empty()) {
    if (const auto hook = record.first_key_text({values.hook_key})) {
      return *hook == values.end_hook;
    }
  }
  return is_one_of(record.lowered_first_key_text({"type", "event", "status"}), values.kind_words);
}

}  // namespace

// A group whose known folder is unknown, or whose folder is not a folder, adds nothing, its
// sub-folders included.
std::vector<fs::path> editor_roots(const EditorLogValues& values) {
  std::vector<fs::path> roots;
  for (const auto& group : values.roots) {
    const auto known = platform::known_folder(group.known_folder);
    if (!known) {
      continue;
    }
    const fs::path base = *known / group.folder;
    if (!is_folder(base)) {
      continue;
    }
    roots.push_back(base);
    for (const auto sub_folder : group.sub_folders) {
      roots.push_back(base / sub_folder);
    }
  }
  // std::ranges::unique drops only adjacent repeats, so the sort must come first; roots[i] is
  // later the index NewFiles uses.
  std::ranges::sort(roots);
  const auto duplicates = std::ranges::unique(roots);
  roots.erase(duplicates.begin(), duplicates.end());
  return roots;
}

// An empty list renders as "[]".
std::string render_roots(const std::vector<fs::path>& roots) {
  std::string rendered = "[";
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (i > 0) {
      rendered += ", ";
    }
    rendered += util::quoted(roots[i].string());
  }
  rendered += ']';
  return rendered;
}

bool is_editor_candidate(const EditorLogValues& values, const fs::path& path) {
  return passes_file_filter(path, kCandidateExtensions, values.name_words);
}

void prime_editor_root(const EditorLogValues& values, const fs::path& root, const FileOffsets& offsets,
                       FolderListings* listings) {
  // A root that does not exist yet (a sub-folder not made) is skipped, not walked.
  if (!has_metadata(root)) {
    return;
  }
  walk_candidates(values, root, std::nullopt, listings, [&](const fs::path& path) { offsets.prime(path); });
}

void rescan_editor_root(const EditorLogValues& values, const fs::path& root, const FileOffsets& offsets,
                        FolderListings* listings) {
  // enter_if_absent keeps a known file's offset, so a rescan never moves a file back to its start
  // or on to its end.
  walk_candidates(values, root, kEntryLimit, listings, [&](const fs::path& path) { offsets.enter_if_absent(path); });
}

bool editor_line_matches(const EditorLogValues& values, std::string_view line) {
  const auto trimmed = util::trim_white_space(line);
  if (trimmed.empty() || !values.screen->may_match(trimmed)) {
    return false;
  }
  // The kind keys, then the hook key: an empty one, never asked about, where the editor has none.
  const std::array keys = {"type"sv, "event"sv, "status"sv, values.hook_key};
  // Once a line reads as JSON, only its keys speak, and a phrase inside a value (a prompt, tool
  // output) is never searched; a JSON line that says nothing is false.
  if (const auto record = read_json_line(trimmed, {keys})) {
    return record_says_finished(values, record->members);
  }
  // Phrases are lower case, so the line is lowered before the search.
  return contains_any(util::to_lower(trimmed), values.phrases);
}

bool parse_editor_file(const EditorLogValues& values, const fs::path& path, const EventSink& sink,
                       const FileOffsets& offsets) {
  // Example: a window holding three lines of which the second and third match gives one event,
  // logged with the second line.
  const NewText look = read_new_window(path, offsets, kTailRead);
  const auto lines = split_lines(look.text);
  // However many lines say so, one look at a file is one event.
  if (const auto found =
          std::ranges::find_if(lines, [&](std::string_view line) { return editor_line_matches(values, line); });
      found != lines.end()) {
    log_event_source(values.log_target, path, *found);
    sink.emit(AgentEvent{AgentEventKind::Finished, std::string(values.agent), file_stem_text(path)});
  } else if (!lines.empty()) {
    // An empty look logs nothing.
    log_no_finish(values.log_target, path, lines);
  }
  return look.more_left;
}

void run_editor_log_detector(const EditorLogValues& values, StopFlag stop_flag, EventSink sink,
                             const EditorLogOptions& options) {
  const auto roots = editor_roots(values);
  if (logging::enabled(logging::Level::Info, values.log_target)) {
    logging::info(values.log_target, values.start_message, render_roots(roots));
  }
  const FileOffsets offsets;
  // The feed is set up with the same walk depth and session depth the walks use.
  WatchedRoots watched(roots, kWalkDepth, kSessionDepth, values.log_target, options.create_feed);
  {
    // The editor's folder is a root and so are folders inside it: each is listed once.
    FolderListings listings;
    // The listings live only through priming; the block drops them before memory is handed back.
    for (const auto& root : roots) {
      prime_editor_root(values, root, offsets, &listings);
    }
  }
  platform::return_free_memory();  // the listings just dropped
  RescanTimer rescan(kRescanInterval, options.clock);
  // One slot per root, indexed as `roots`, so new_files.take can name the root to walk.
  NewFiles new_files(roots.size());
  run_cycles(
      stop_flag,
      [&] {
        PathSet changed;  // known files that changed
        // A non-candidate is dropped; a followed file goes to `changed`; an unknown one is queued
        // and not read this cycle, since it has no offset yet.
        const auto read_whole =
            take_cycle_parts(watched, watched.next_cycle(), new_files, [&](const fs::path&, fs::path path) {
              if (!is_editor_candidate(values, path)) {
                return;
              }
              if (offsets.offset(path)) {
                changed.insert(std::move(path));
              } else {
                new_files.add(std::move(path));
              }
            });
        // An Everything look walks the root without an entry limit, other looks within
        // kEntryLimit; single paths are entered only when they are regular files, not links, and
        // `entered` counts only the paths not known before.
        if (rescan.due()) {
          FolderListings listings;
          std::size_t entered = 0;
          const auto enter = [&](const fs::path& path) { entered += offsets.enter_if_absent(path) ? 1 : 0; };
          new_files.take(
              [&](std::size_t root, RootLook look) {
                walk_candidates(values, roots[root], look == RootLook::Everything ? std::nullopt : kEntryLimit,
                                &listings, enter);
              },
              [&](const fs::path& path) {
                if (is_regular_not_link(path)) {
                  enter(path);
                }
              });
          logging::debug(values.log_target, "Rescan found {} new file(s)", entered);
          rescan.restart();
        }
        // Each read returns whether bytes were left, which for_each_file_to_read uses together
        // with read_whole to decide what it reads.
        for_each_file_to_read(offsets, changed, read_whole,
                              [&](const fs::path& path) { return parse_editor_file(values, path, sink, offsets); });
        // Queued new files or unfinished lines are passed on as work still waiting.
        return watched.after_cycle(!new_files.empty() || offsets.has_unfinished_lines());
      },
      options.pause, watched);
}

// The values are copied into the worker, but their views and spans still point at the editor's
// constants, which must outlive the thread.
void start_editor_log_detector(const EditorLogValues& values, DetectorState& state, EventSink sink) {
  start_detector(state, std::move(sink), std::string(values.thread_name),
                 [values](StopFlag stop_flag, EventSink worker_sink) {
                   run_editor_log_detector(values, std::move(stop_flag), std::move(worker_sink));
                 });
}

}  // namespace quorvel::detection
