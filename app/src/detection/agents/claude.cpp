#include "detection/agents/claude.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "detection/common/event_trail.h"
#include "detection/common/file_name.h"
#include "detection/common/folder_listing.h"
#include "detection/common/json_line.h"
#include "detection/common/line_screen.h"
#include "detection/common/lines.h"
#include "detection/common/path_queries.h"
#include "detection/common/tail_read.h"
#include "detection/common/text_match.h"
#include "detection/common/walk.h"
#include "detection/engine/detectors.h"
#include "logging/log.h"
#include "logging/targets.h"
#include "platform/free_memory.h"
#include "platform/known_folders.h"
#include "util/quoted.h"
#include "util/unicode_text.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

constexpr std::string_view kAgent = "claude";

constexpr std::size_t kWalkDepth = 5;
constexpr std::size_t kWalkEntries = 500;
constexpr std::size_t kProjectEntries = 50;
constexpr TailReadRules kTailRead{
    .window = kTailReadWindow, .shrink = ShrinkRule::ResetAndRead, .decoding = Decoding::Lossy};

constexpr std::array kCandidateExtensions = {"log"sv, "json"sv, "jsonl"sv};
constexpr std::array kCandidateNameWords = {"hook"sv, "session"sv, "transcript"sv, "permission"sv};
constexpr std::array kWslDistributions = {"Ubuntu"sv, "Ubuntu-22.04"sv, "Ubuntu-24.04"sv, "Debian"sv,
                                          "openSUSE-Leap"sv};
constexpr std::array kProjectFolders = {"Projects"sv, "projects"sv, "code"sv, "dev"sv, "src"sv, "workspace"sv};

constexpr std::array kFinishedKinds = {"stop"sv,      "result"sv,    "finished"sv,   "complete"sv,
                                       "agent_end"sv, "completed"sv, "session_end"sv};
constexpr std::array kPermissionWords = {"permission"sv, "allow"sv, "approve"sv, "waiting"sv};
constexpr std::array kFinishedStatuses = {"done"sv, "idle"sv, "success"sv, "finished"sv, "completed"sv};
constexpr std::array kFinishedPhrases = {R"("stop")"sv, "session stopped"sv, "task complete"sv, "agent finished"sv};
constexpr std::string_view kNotificationKind = "notification";
constexpr std::array kJsonKeys = {"type"sv,  "event"sv,  "hook_event_name"sv, "message"sv,
                                  "title"sv, "status"sv, "session_id"sv,      "sessionId"sv};
constexpr LineScreen kScreen(LetterCase::Lowered, {kFinishedKinds, std::span(&kNotificationKind, 1), kFinishedStatuses},
                             {kFinishedPhrases});

void add_if_folder(const fs::path& path, std::vector<fs::path>& roots) {
  if (is_folder(path)) {
    roots.push_back(path);
  }
}

void add_wsl_roots(std::vector<fs::path>& roots) {
  std::vector<fs::path> homes;
  for (const auto name : kWslDistributions) {
    for (const fs::path& home : {fs::path(fmt::format(R"(\\wsl$\{}\home)", name)),
                                 fs::path(fmt::format(R"(\\wsl.localhost\{}\home)", name))}) {
      if (has_metadata(home)) {
        homes.push_back(home);
      }
    }
  }
  for (const auto& home : homes) {
    for_each_entry(home, std::nullopt, [&](const fs::directory_entry& user) {
      add_if_folder(user.path() / ".claude", roots);
      add_if_folder(user.path() / ".config" / "claude", roots);
    });
  }
}

void add_project_roots(const fs::path& home, std::vector<fs::path>& roots) {
  for (const auto name : kProjectFolders) {
    const fs::path folder = home / name;
    if (is_folder(folder)) {
      for_each_entry(folder, kProjectEntries,
                     [&](const fs::directory_entry& project) { add_if_folder(project.path() / ".claude", roots); });
    }
  }
}

void walk_claude_root(const fs::path& root, const std::function<void(const fs::path&)>& on_file,
                      FolderListings* listings = nullptr, std::optional<std::size_t> entries = kWalkEntries) {
  walk_root_files(root, kWalkDepth, entries, on_file, listings);
}

// What the poll knows of the watcher: the roots whose trees it follows, so
// that a poll looks only at what changed there; those it cannot follow,
// walked every cycle; and, neither, those missing, each followed from the
// cycle it appears.
struct ClaudeWatch final : public ChangeWait {
  std::unique_ptr<platform::FileWatcher> watcher;
  std::vector<fs::path> followed;
  std::vector<fs::path> unwatchable;
  bool missing_watched = false;  // every missing root's appearance ends a wait

  bool follows(const fs::path& root) const { return std::ranges::find(followed, root) != followed.end(); }
  bool cannot_follow(const fs::path& root) const { return std::ranges::find(unwatchable, root) != unwatchable.end(); }

  // Follows the roots that appeared since the last cycle, adding them to
  // `whole` to be looked at in full, and watches for those still missing.
  void follow_new_roots(const std::vector<fs::path>& roots, std::vector<fs::path>& whole) {
    std::vector<fs::path> missing;
    for (const auto& root : roots) {
      if (follows(root) || cannot_follow(root)) {
        continue;
      }
      if (!has_metadata(root)) {
        missing.push_back(root);
      } else if (follow(root)) {
        whole.push_back(root);
      }
    }
    missing_watched = watcher->watch_for_appearance(missing);
  }

  bool follow(const fs::path& root) {
    if (auto watched = watcher->watch_recursive(root); !watched) {
      logging::warn(logging::targets::kClaude, "Cannot watch {}: {}", util::quoted_path(root), watched.error());
      unwatchable.push_back(root);
      return false;
    }
    followed.push_back(root);
    return true;
  }

  NextCycle after_cycle() const {
    return watcher && unwatchable.empty() && missing_watched ? NextCycle::OnChange : NextCycle::OnTime;
  }

  void wait_for_change() override {
    if (watcher) {
      watcher->wait_for_change(std::nullopt);
    }
  }
  void wake() override {
    if (watcher) {
      watcher->wake();
    }
  }
};

bool json_says_finished(const JsonMembers& line) {
  const auto kind = line.lowered_first_key_text({"type", "event", "hook_event_name"});
  if (is_one_of(kind, kFinishedKinds)) {
    return true;
  }
  // A notification asking for permission is not the end of a task.
  if (kind == kNotificationKind && !contains_any(line.lowered_first_key_text({"message", "title"}), kPermissionWords)) {
    return true;
  }
  return is_one_of(line.lowered_first_key_text({"status"}), kFinishedStatuses);
}

AgentEvent claude_event(std::optional<std::string> session) {
  return AgentEvent{AgentEventKind::Finished, std::string(kAgent), std::move(session)};
}

bool check_claude_file(const fs::path& path, const EventSink& sink, const FileOffsets& offsets) {
  return is_claude_candidate(path) && parse_claude_file(path, sink, offsets);
}

void on_claude_fs_event(const platform::FileWatchResult& result, const EventSink& sink, const FileOffsets& offsets) {
  if (!result) {
    return;
  }
  using Kind = platform::FileEventKind;
  if (result->kind != Kind::Any && result->kind != Kind::Create && result->kind != Kind::Modify) {
    return;
  }
  for (const auto& path : result->paths) {
    while (check_claude_file(path, sink, offsets)) {
      // a look that filled its window: the next one at once
    }
  }
}

void poll_claude_roots(const std::vector<fs::path>& roots, const StopFlag& stop_flag, const EventSink& sink,
                       const FileOffsets& offsets, const CyclePause& pause, ClaudeWatch& watch) {
  std::vector<fs::path> unread;
  const auto check = [&](const fs::path& path) {
    if (check_claude_file(path, sink, offsets)) {
      unread.push_back(path);
    }
  };
  // What changed between priming and watching is found by a first look at everything.
  std::vector<fs::path> whole = watch.followed;
  run_cycles(
      stop_flag,
      [&] {
        if (watch.watcher) {
          for (auto& changes : watch.watcher->take_changes()) {
            if (changes.failed) {
              std::erase(watch.followed, changes.root);
              // One that went is followed again once it is back.
              if (has_metadata(changes.root)) {
                logging::info(logging::targets::kClaude, "No change feed for {}, looking at all of it every cycle: {}",
                              util::quoted(changes.root.string()), *changes.failed);
                watch.unwatchable.push_back(changes.root);
              }
            }
            if (changes.lost || changes.failed) {
              whole.push_back(changes.root);
            }
            for (const auto& path : changes.paths) {
              check(fs::path(path));  // the watcher's callback may have read it already: then nothing is new
            }
          }
          watch.follow_new_roots(roots, whole);
        }
        // The sessions folder is reached by the walk of its root too: listed once a cycle.
        FolderListings listings;
        const auto walk = [&](const fs::path& folder, const fs::path& root) {
          // Once in full, however many entries: the walk's limit must not hide what changed.
          const bool in_full = std::ranges::find(whole, root) != whole.end();
          walk_claude_root(folder, check, &listings, in_full ? std::nullopt : std::optional(kWalkEntries));
        };
        for (const auto& root : roots) {
          if (!watch.follows(root) || std::ranges::find(whole, root) != whole.end()) {
            walk(root, root);  // a root without metadata yields nothing
          }
        }
        // Hook logs are read even where a root's walk stops before reaching them.
        const auto home = platform::known_folder(platform::KnownFolder::Profile);
        const fs::path home_root = home ? *home / ".claude" : fs::path();
        if (home && (!watch.follows(home_root) || std::ranges::find(whole, home_root) != whole.end())) {
          for (const fs::path& path :
               {home_root / "hooks.log", home_root / "logs" / "hooks.jsonl", home_root / "sessions"}) {
            const auto type = file_type_of(path);
            if (type == fs::file_type::regular) {
              if (parse_claude_file(path, sink, offsets)) {
                unread.push_back(path);
              }
            } else if (type == fs::file_type::directory) {
              walk(path, home_root);
            }
          }
        }
        whole.clear();
        // A last line still without its line break is judged once it has stood long enough, reported or not.
        for (const auto& path : offsets.unfinished_paths()) {
          check(path);
        }
        look_again_until_read(std::exchange(unread, {}),
                              [&](const fs::path& path) { return parse_claude_file(path, sink, offsets); });
        return offsets.has_unfinished_lines() ? NextCycle::OnTime : watch.after_cycle();
      },
      pause, watch);
}

ClaudeWatch start_watching(const std::vector<fs::path>& roots, const EventSink& sink, const FileOffsets& offsets,
                           const FileWatcherFactory& create) {
  ClaudeWatch watch;
  auto created =
      create([sink, offsets](const platform::FileWatchResult& result) { on_claude_fs_event(result, sink, offsets); });
  if (!created) {
    logging::error(logging::targets::kClaude, "Claude watcher failed: {}", created.error());
    return watch;
  }
  watch.watcher = std::move(*created);
  for (const auto& root : roots) {
    if (has_metadata(root)) {
      watch.follow(root);
    }
  }
  return watch;
}

}  // namespace

std::vector<fs::path> claude_roots() {
  std::vector<fs::path> roots;
  const auto home = platform::known_folder(platform::KnownFolder::Profile);
  if (home) {
    roots.push_back(*home / ".claude");
    roots.push_back(*home / ".config" / "claude");
    roots.push_back(*home / "AppData" / "Roaming" / "Claude");
    roots.push_back(*home / ".claude-code");
  }
  add_wsl_roots(roots);
  if (home) {
    add_project_roots(*home, roots);
  }
  std::ranges::sort(roots);
  const auto duplicates = std::ranges::unique(roots);
  roots.erase(duplicates.begin(), duplicates.end());
  return roots;
}

bool is_claude_candidate(const fs::path& path) {
  return passes_file_filter(path, kCandidateExtensions, kCandidateNameWords);
}

std::optional<AgentEvent> claude_line_event(std::string_view line, const std::optional<std::string>& fallback_session) {
  if (!kScreen.may_match(line)) {
    return std::nullopt;
  }
  if (const auto look = read_json_line(line, {kJsonKeys}); look && json_says_finished(look->members)) {
    const auto session = look->members.first_key_text({"session_id", "sessionId"});
    return claude_event(session ? std::string(*session) : fallback_session);
  }
  // Not JSON, or JSON that said nothing: the phrases decide, and a session key
  // inside the line is not used.
  if (contains_any(util::to_lower(line), kFinishedPhrases)) {
    return claude_event(fallback_session);
  }
  return std::nullopt;
}

bool parse_claude_file(const fs::path& path, const EventSink& sink, const FileOffsets& offsets) {
  const NewText look = read_new_window(path, offsets, kTailRead);
  if (look.text.empty()) {
    return look.more_left;
  }
  const auto fallback_session = file_stem_text(path);
  const auto lines = split_lines(look.text);
  bool finished = false;
  for (const auto line : lines) {
    if (is_blank_line(line)) {
      continue;
    }
    if (auto event = claude_line_event(line, fallback_session)) {
      log_event_source(logging::targets::kClaude, path, line);
      sink.emit(std::move(*event));
      finished = true;
    }
  }
  if (!finished) {
    log_no_finish(logging::targets::kClaude, path, lines);
  }
  return look.more_left;
}

void run_claude_detector(StopFlag stop_flag, EventSink sink, const ClaudeDetectorOptions& options) {
  const auto roots = claude_roots();
  logging::info(logging::targets::kClaude, "Claude detector watching {} path(s)", roots.size());
  const FileOffsets offsets;
  for (const auto& root : roots) {
    // Every file, however many: a session resumed later goes on from its length now.
    walk_claude_root(
        root, [&](const fs::path& path) { offsets.prime(path); }, nullptr, std::nullopt);
  }
  auto watch = start_watching(roots, sink, offsets, options.create_watcher);
  platform::return_free_memory();  // what priming and watching listed
  poll_claude_roots(roots, stop_flag, sink, offsets, options.pause, watch);
  watch.watcher.reset();  // watching ends before the worker lets go of the sink
}

void start_claude_detector(DetectorState& state, EventSink sink) {
  start_detector(state, std::move(sink), "claude-detector", [](StopFlag stop_flag, EventSink worker_sink) {
    run_claude_detector(std::move(stop_flag), std::move(worker_sink));
  });
}

}  // namespace quorvel::detection
