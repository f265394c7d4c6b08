#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/top_level_windows.h"
#include "shell/shell.h"

namespace quorvel::notification {

// What one window walk shares with its visitor.
struct WindowSearch {
  std::vector<std::uint32_t> pids;  // the agent's processes, in the order found
  std::atomic<bool> found = false;  // set once a window has been brought forward
};

// Brings the settings window forward, then the first suitable window of the
// agent's running processes; starts Antigravity or Grok CLI when nothing of
// theirs runs. Never fails: every failure is absorbed and at most logged.
void focus_agent(shell::Shell& shell, const std::optional<std::string>& agent);

// A placeholder that does nothing.
void test_toast(shell::Shell& shell, std::string_view kind, std::string_view agent);

// The process ids of the lines of a process list (tasklist's CSV form) whose
// image name is one of `image_names` (lower case, ".exe" optional on the line).
std::vector<std::uint32_t> parse_process_list(std::string_view output, std::span<const std::string_view> image_names);

// Visits one window of the walk: brings it forward and stops the walk when it
// belongs to one of the processes and is visible, or is minimized and unowned.
bool focus_window_enum_callback(platform::TopLevelWindow& window, WindowSearch& search);

// Walks the desktop's windows for the processes; whether one was brought forward.
bool focus_first_window(const std::vector<std::uint32_t>& pids);

}  // namespace quorvel::notification
