/*
 * Handles a toast click that names a coding agent. The program's main window is always brought
 * forward first. The lower-cased agent name is then looked up in a fixed table of executable image
 * names, and the process list's CSV text is parsed for matching process ids. Top-level windows are
 * walked until one of those processes' windows is restored and brought to the foreground. When no
 * matching process runs, only the Antigravity and Grok entries start a program.
 */
#include "commands/notification.h"

#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>

#include "logging/log.h"
#include "logging/targets.h"
#include "platform/known_folders.h"
#include "platform/process_list.h"
#include "platform/process_start.h"
#include "util/quoted.h"
#include "util/unicode_text.h"
#include "util/utf8.h"

namespace quorvel::notification {
namespace {

constexpr std::string_view kMainWindow = "main";

// One table row: a lower-case agent name and the image names whose processes count as that agent.
struct AgentImages {
  std::string_view agent;
  std::span<const std::string_view> image_names;
};

constexpr std::string_view kClaude[] = {"claude.exe", "claude code.exe"};
constexpr std::string_view kCodex[] = {"codex.exe"};
constexpr std::string_view kCursor[] = {"cursor.exe"};
constexpr std::string_view kWindsurf[] = {"windsurf.exe"};
constexpr std::string_view kGrok[] = {"grok.exe", "agent.exe"};
constexpr std::string_view kAntigravity[] = {"antigravity.exe", "antigravity ide.exe", "antigravityide.exe"};

// Lookups match the already lower-cased name exactly. "grok" and "grok-cli" share one image list,
// so either name finds the same processes.
constexpr AgentImages kImageTable[] = {
    {"claude", kClaude}, {"codex", kCodex},   {"cursor", kCursor},           {"windsurf", kWindsurf},
    {"grok", kGrok},     {"grok-cli", kGrok}, {"antigravity", kAntigravity},
};

std::optional<std::span<const std::string_view>> image_names_of(std::string_view lowered_agent) {
  const auto* entry = std::ranges::find(kImageTable, lowered_agent, &AgentImages::agent);
  if (entry == std::end(kImageTable)) {
    return std::nullopt;
  }
  return entry->image_names;
}

// Strips every leading and trailing double quote, not just one pair: ""a" gives a, and a field
// made only of quotes gives empty text.
std::string_view trim_quotes(std::string_view text) {
  const auto start = text.find_first_not_of('"');
  if (start == std::string_view::npos) {
    return {};
  }
  return text.substr(start, text.find_last_not_of('"') - start + 1);
}

std::string_view trim_field(std::string_view field) { return trim_quotes(util::trim_white_space(field)); }

// A listed name also matches without its ".exe": for "claude code.exe", both "claude code.exe" and
// "claude code" count. Names must already be lower case.
bool is_image_of(std::string_view name, std::span<const std::string_view> image_names) {
  return std::ranges::any_of(image_names, [&](std::string_view image) {
    return name == image || (image.ends_with(".exe") && name == image.substr(0, image.size() - 4));
  });
}

// Decimal digits with an optional leading "+", within 32 bits.
std::optional<std::uint32_t> parse_pid(std::string_view text) {
  // std::from_chars accepts no sign, so one "+" is dropped here. "++5" and "-5" still fail, and
  // anything above 4294967295 fails as out of range.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  std::uint32_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return value;
}

void bring_main_window_forward(shell::Shell& shell) {
  // Each request stands on its own: a failed one must not keep the next from being made.
  (void)shell.show_window(kMainWindow);
  (void)shell.unminimize_window(kMainWindow);
  (void)shell.focus_window(kMainWindow);
}

// Only Antigravity and the two Grok names start anything. Grok runs from .grok/bin/grok under the
// user profile, and only if that is a regular file. A missing profile folder or a failed file
// check starts nothing.
void start_agent_program(std::string_view lowered_agent) {
  if (lowered_agent == "antigravity") {
    (void)platform::start_detached("antigravity");
  } else if (lowered_agent == "grok" || lowered_agent == "grok-cli") {
    const auto profile = platform::known_folder(platform::KnownFolder::Profile);
    if (!profile) {
      return;
    }
    const auto program = *profile / ".grok" / "bin" / "grok";
    std::error_code error;
    if (std::filesystem::is_regular_file(program, error)) {
      (void)platform::start_detached(program.string());
    }
  }
}

std::string quoted_list(std::span<const std::string_view> names) {
  std::vector<std::string> quoted_names;
  quoted_names.reserve(names.size());
  for (const auto name : names) {
    quoted_names.push_back(util::quoted(name));
  }
  return fmt::format("[{}]", fmt::join(quoted_names, ", "));
}

}  // namespace

std::vector<std::uint32_t> parse_process_list(std::string_view output, std::span<const std::string_view> image_names) {
  // Invalid UTF-8 is converted lossily first, so lower-casing and field splitting work on valid
  // text.
  const std::string text = util::is_valid_utf8(output) ? std::string(output) : util::to_utf8_lossy(output);
  std::vector<std::uint32_t> pids;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto line_end = rest.find('\n');
    std::string_view line = rest.substr(0, line_end);
    rest = line_end == std::string_view::npos ? std::string_view{} : rest.substr(line_end + 1);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    // The image name runs up to the first comma and the process id up to the second. For example,
    // "codex.exe","4120","Console",... yields 4120. A header line or an id that does not parse is
    // skipped.
    const auto first_comma = line.find(',');
    if (first_comma == std::string_view::npos) {
      continue;
    }
    const std::string name = util::to_lower(trim_field(line.substr(0, first_comma)));
    if (!is_image_of(name, image_names)) {
      continue;
    }
    const std::string_view after = line.substr(first_comma + 1);
    if (const auto pid = parse_pid(trim_field(after.substr(0, after.find(','))))) {
      pids.push_back(*pid);
    }
  }
  return pids;
}

// Returning true continues the walk and false stops it. Windows of other processes are passed
// over, as are owned hidden windows and windows neither visible nor minimized. A minimized window
// is restored before it is brought to the foreground.
bool focus_window_enum_callback(platform::TopLevelWindow& window, WindowSearch& search) {
  const auto pid = window.process_id();
  if (!pid || std::ranges::find(search.pids, *pid) == search.pids.end()) {
    return true;
  }
  const bool visible = window.is_visible();
  if (window.has_owner() && !visible) {
    return true;
  }
  const bool minimized = window.is_minimized();
  if (!visible && !minimized) {
    return true;
  }
  if (minimized) {
    window.restore();
  }
  window.bring_to_foreground();
  search.found.exchange(true);
  return false;
}

bool focus_first_window(const std::vector<std::uint32_t>& pids) {
  // Shared, so the callback handed to enum_windows holds its own reference to the search state it
  // writes.
  const auto search = std::make_shared<WindowSearch>();
  search->pids = pids;
  platform::enum_windows(
      [search](platform::TopLevelWindow& window) { return focus_window_enum_callback(window, *search); });
  return search->found.load();
}

void focus_agent(shell::Shell& shell, const std::optional<std::string>& agent) {
  const std::string_view agent_text = agent ? std::string_view(*agent) : std::string_view{};
  logging::info(logging::targets::kNotification, "Toast activated for agent={}", util::quoted(agent_text));
  // Done first, whatever the agent, so the program still shows for a click with no agent, an
  // unknown agent or no agent window.
  bring_main_window_forward(shell);
  if (agent_text.empty()) {
    return;
  }
  const std::string lowered = util::to_lower(agent_text);
  const auto image_names = image_names_of(lowered);
  if (!image_names) {
    return;
  }
  const auto pids = parse_process_list(platform::process_list_csv(), *image_names);
  // If matching processes are running, the call ends here whether or not a window was focused. A
  // program start is tried only when none run.
  if (!pids.empty()) {
    if (focus_first_window(pids)) {
      logging::info(logging::targets::kNotification, "Focused agent window for pids {}", pids);
    }
    return;
  }
  logging::debug(logging::targets::kNotification, "No running process for agent {} (looked for {})",
                 util::quoted(agent_text), quoted_list(*image_names));
  start_agent_program(lowered);
}

void test_toast(shell::Shell& /*shell*/, std::string_view /*kind*/, std::string_view /*agent*/) {}

}  // namespace quorvel::notification
