#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/temp_home.h"
#include "support/wait.h"
#include "test_bus.h"

namespace quorvel::testing {

// The session bus this test process was started with, before a test set one.
inline const std::string kStartingBusAddress = [] {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return std::string(address == nullptr ? "" : address);
}();

// The program under test, as built in this tree.
inline std::filesystem::path program_path() { return std::filesystem::canonical(QUORVEL_PROGRAM); }

// A fresh home for one run of the real program: HOME points at it, the XDG
// folders and GROK_HOME are unset and NO_COLOR=1, in this process and so in
// the program's. The program's standard output goes to a file in the home.
class ProgramHome {
 public:
  // `settings`: the settings file's text before start; none: no file.
  explicit ProgramHome(const std::optional<std::string>& settings = std::nullopt) {
    setenv("NO_COLOR", "1", 1);
    if (settings) {
      write_file(settings_file(), *settings);
    }
  }

  const std::filesystem::path& path() const { return home_.path(); }
  std::filesystem::path settings_file() const { return home_.config() / "Quorvel" / "config.json"; }
  // The settings file's JSON; an empty object while there is none.
  nlohmann::json settings() const {
    auto parsed = nlohmann::json::parse(read_file(settings_file()), nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
  }
  std::filesystem::path output_file() const { return home_.path() / "output.txt"; }

  // The log lines the program wrote so far.
  std::vector<std::string> output_lines() const {
    std::vector<std::string> lines;
    const std::string text = read_file(output_file());
    for (std::size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
  std::size_t output_count(const std::string& text) const {
    const auto lines = output_lines();
    return static_cast<std::size_t>(
        std::ranges::count_if(lines, [&](const auto& line) { return line.contains(text); }));
  }
  bool wait_for_output(const std::string& text, std::size_t count = 1) const {
    return wait_until([&] { return output_count(text) >= count; });
  }

  // Starts the program itself, or a command that runs a copy of it, with its
  // standard output to output_file().
  std::unique_ptr<ChildProcess> start(std::vector<std::string> command = {program_path().string()}) const {
    use_own_bus();
    return std::make_unique<ChildProcess>(std::move(command), output_file());
  }

  // A launcher for WebKitWebDriver, which starts the program itself: it sends
  // the program's standard output to output_file() too.
  std::string launcher() const {
    use_own_bus();
    const auto script = home_.path() / "quorvel-launcher";
    write_file(script, "#!/bin/sh\nexec '" + program_path().string() + "' \"$@\" >'" + output_file().string() + "'\n");
    chmod(script.c_str(), 0755);
    return script.string();
  }

  // A Claude Code hook log the program's detector finds at start.
  std::filesystem::path claude_hook_log() const {
    const auto log = home_.path() / ".claude" / "hooks.log";
    if (!std::filesystem::exists(log)) {
      write_file(log, "");
    }
    return log;
  }

 private:
  // The program keeps to one copy per session bus, and tests run side by
  // side: each run gets a bus of its own unless the test set one up.
  void use_own_bus() const {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (own_bus_ || (address == nullptr ? "" : address) != kStartingBusAddress) {
      return;
    }
    own_bus_ = std::make_unique<TestBus>();
    setenv("DBUS_SESSION_BUS_ADDRESS", own_bus_->address().c_str(), 1);
  }

  TempHome home_;
  mutable std::unique_ptr<TestBus> own_bus_;
};

// Does `act` and checks `done`, again every `period`, until `done` holds: for
// what a running program may miss when it comes too early (a page that has
// not subscribed yet, a file the detector has not yet taken its length of).
inline bool retry_until(const std::function<void()>& act, const std::function<bool()>& done,
                        std::chrono::milliseconds period,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    act();
    if (wait_until(done, period)) {
      return true;
    }
  }
  return false;
}

// A Claude Code hook line that says a turn has ended.
inline constexpr std::string_view kClaudeStopLine = "{\"hook_event_name\":\"Stop\",\"session_id\":\"x\"}\n";

}  // namespace quorvel::testing
