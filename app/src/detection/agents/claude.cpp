#include "detection/agents/claude.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "detection/common/agent_home.h"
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
#include "detection/common/watched_roots.h"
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
// projects, project, session: new transcripts appear in a project's folder, so
// only the folders a session keeps below it may be left unwatched.
constexpr std::size_t kSessionDepth = 3;
constexpr std::size_t kWalkEntries = 500;
constexpr std::size_t kProjectEntries = 50;
constexpr TailReadRules kTailRead{
    .window = kTailReadWindow, .shrink = ShrinkRule::ResetAndRead, .decoding = Decoding::Lossy};

constexpr std::array kCandidateExtensions = {"log"sv, "json"sv, "jsonl"sv};
constexpr std::array kRecordExtensions = {"json"sv, "jsonl"sv};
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

// Claude Code's own folder: CLAUDE_CONFIG_DIR takes the place of ~/.claude, as
// it does for Claude Code.
std::optional<fs::path> claude_config_folder() { return agent_home("CLAUDE_CONFIG_DIR", ".claude"); }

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

// One look at each root's part, then the hook logs where a root's walk may
// stop before reaching them.
NextCycle poll_claude_roots(const EventSink& sink, const FileOffsets& offsets, WatchedRoots& watched) {
  std::vector<fs::path> unread;
  const auto check = [&](const fs::path& path) {
    if (check_claude_file(path, sink, offsets)) {
      unread.push_back(path);
    }
  };
  // The sessions folder is reached by the walk of its root too: listed once a cycle.
  FolderListings listings;
  const auto walk = [&](const fs::path& folder, RootLook look) {
    // Once in full, however many entries: the walk's limit must not hide what changed.
    walk_claude_root(folder, check, &listings,
                     look == RootLook::Everything ? std::nullopt : std::optional(kWalkEntries));
  };
  const auto home = claude_config_folder();
  const fs::path home_root = home.value_or(fs::path());
  // A home root that is not among the roots (the home moved) is walked.
  RootLook home_look = RootLook::Walk;
  for (const auto& part : watched.next_cycle()) {
    if (*part.root == home_root) {
      home_look = part.look;
    }
    if (part.look != RootLook::Changes) {
      walk(*part.root, part.look);  // a root without metadata yields nothing
      continue;
    }
    for (const auto& path : part.changed) {
      check(fs::path(path));  // a folder or a vanished file yields nothing
    }
  }
  if (home && home_look != RootLook::Changes) {
    for (const fs::path& path : {home_root / "hooks.log", home_root / "logs" / "hooks.jsonl", home_root / "sessions"}) {
      const auto type = file_type_of(path);
      if (type == fs::file_type::regular) {
        if (parse_claude_file(path, sink, offsets)) {
          unread.push_back(path);
        }
      } else if (type == fs::file_type::directory) {
        walk(path, home_look);
      }
    }
  }
  // A last line still without its line break is judged once it has stood long enough, reported or not.
  for (const auto& path : offsets.unfinished_paths()) {
    check(path);
  }
  look_again_until_read(std::move(unread),
                        [&](const fs::path& path) { return parse_claude_file(path, sink, offsets); });
  return watched.after_cycle(offsets.has_unfinished_lines());
}

// The words of Claude Code's own detector for what fails at start.
constexpr StartFailureLog kClaudeStartFailures{
    .no_feed =
        [](std::string_view reason) { logging::error(logging::targets::kClaude, "Claude watcher failed: {}", reason); },
    .unwatched_root =
        [](const fs::path& root, std::string_view reason) {
          logging::warn(logging::targets::kClaude, "Cannot watch {}: {}", util::quoted_path(root), reason);
        },
};

}  // namespace

std::vector<fs::path> claude_roots() {
  std::vector<fs::path> roots;
  if (auto config = claude_config_folder()) {
    roots.push_back(std::move(*config));
  }
  const auto home = platform::known_folder(platform::KnownFolder::Profile);
  if (home) {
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

ClaudeLines claude_lines_of(const fs::path& path) {
  const auto extension = util::to_lower(file_extension_text(path).value_or(""));
  return is_one_of(extension, kRecordExtensions) ? ClaudeLines::Records : ClaudeLines::Log;
}

std::optional<AgentEvent> claude_line_event(std::string_view line, const std::optional<std::string>& fallback_session,
                                            ClaudeLines lines) {
  if (!kScreen.may_match(line)) {
    return std::nullopt;
  }
  if (const auto look = read_json_line(line, {kJsonKeys})) {
    // Inside a record only the keys speak.
    if (!json_says_finished(look->members)) {
      return std::nullopt;
    }
    const auto session = look->members.first_key_text({"session_id", "sessionId"});
    return claude_event(session ? std::string(*session) : fallback_session);
  }
  // A plain log line: the phrases decide, and a session key inside the line is not used.
  if (lines == ClaudeLines::Log && contains_any(util::to_lower(line), kFinishedPhrases)) {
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
  const auto lines = claude_lines_of(path);
  const auto text_lines = split_lines(look.text);
  bool finished = false;
  for (const auto line : text_lines) {
    if (is_blank_line(line)) {
      continue;
    }
    if (auto event = claude_line_event(line, fallback_session, lines)) {
      log_event_source(logging::targets::kClaude, path, line);
      sink.emit(std::move(*event));
      finished = true;
    }
  }
  if (!finished) {
    log_no_finish(logging::targets::kClaude, path, text_lines);
  }
  return look.more_left;
}

void run_claude_detector(StopFlag stop_flag, EventSink sink, const ClaudeDetectorOptions& options) {
  auto roots = claude_roots();
  logging::info(logging::targets::kClaude, "Claude detector watching {} path(s)", roots.size());
  const FileOffsets offsets;
  // Watched whole, as they are walked whole when something was missed.
  WatchedRoots watched(std::move(roots), std::nullopt, kSessionDepth, logging::targets::kClaude, options.create_feed,
                       kClaudeStartFailures);
  for (const auto& root : watched.roots()) {
    // Every file, however many: a session resumed later goes on from its length now.
    walk_claude_root(
        root, [&](const fs::path& path) { offsets.prime(path); }, nullptr, std::nullopt);
  }
  platform::return_free_memory();  // what priming and watching listed
  run_cycles(
      stop_flag, [&] { return poll_claude_roots(sink, offsets, watched); }, options.pause, watched);
}

void start_claude_detector(DetectorState& state, EventSink sink) {
  start_detector(state, std::move(sink), "claude-detector", [](StopFlag stop_flag, EventSink worker_sink) {
    run_claude_detector(std::move(stop_flag), std::move(worker_sink));
  });
}

}  // namespace quorvel::detection
