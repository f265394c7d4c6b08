/*
 * Tests parse_process_list and focus_agent. parse_process_list reads comma-separated process
 * listing text and returns, in line order, the pid of each line whose first field names a given
 * image. focus_agent logs the activation, asks the shell to show, unminimize and focus the window
 * main, then looks for the agent's processes. LogCapture gathers log lines, and RecordingShell
 * records window requests and emitted events.
 */
#include "commands/notification.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/temp_home.h"

namespace quorvel::notification {
namespace {

const std::vector<std::string> kMainWindowRequests = {"show main", "unminimize main", "focus main"};

// The log lines without their time stamps: "INFO target: message".
std::vector<std::string> logged(const testing::LogCapture& capture) {
  std::vector<std::string> messages;
  for (const auto& line : capture.lines()) {
    // The first space ends the time stamp, and the padding before the level is skipped. For
    // example, "...Z  INFO t: m" becomes "INFO t: m".
    const auto start = line.find_first_not_of(' ', line.find(' '));
    messages.push_back(line.substr(start));
  }
  return messages;
}

TEST(ProcessList, ReadsThePidsOfMatchingLines) {
  constexpr std::string_view kClaude[] = {"claude.exe", "claude code.exe"};
  // A field matches an image in any letter case, with or without .exe, but not with letters added
  // or missing. A pid must be plain decimal with at most one leading plus and must fit 32 bits, so
  // 4294967295 and 007 count while 4294967296, -1 and 0x10 do not. A line with no second field
  // counts nothing, and stray CRs at line ends are dropped.
  const struct {
    std::string_view output;
    std::vector<std::uint32_t> pids;
  } cases[] = {
      {"\"CLAUDE.EXE\",\"4242\",\"Console\",\"1\",\"120,000 K\"\r\n", {4242}},
      {"\"claude\",\"7\"\n\"Claude Code\",\"8\"\n\"claude code.exe\",\"9\"", {7, 8, 9}},
      {"\"claude.exe\",\"N/A\"\n\"claude.exe\",\"12\"\n", {12}},
      {"claude.exe,+12\nclaude.exe,+\nclaude.exe,\nclaude.exe,\"\"\nclaude.exe,-1\nclaude.exe,++3", {12}},
      {"claude.exe,4294967295\nclaude.exe,4294967296\nclaude.exe,007\nclaude.exe,0x10", {4294967295u, 7}},
      // White space around the quotes goes, white space inside them stays.
      {"\u00a0 \"claude.exe\"\u2003,\t\"5\" \n\" claude.exe\",\"6\"\n\"\"claude\"\",\"\"7\"\"", {5, 7}},
      {"\"claude.exe\",\" 8\"\n", {}},
      // A quoted comma is still a field separator.
      {"\"claude,exe\",\"9\"\n\"claude.exe\"\n\"claude.exe\"\n", {}},
      {"\"claude.exe.exe\",\"1\"\n\"claude.ex\",\"2\"\n\"claudecode\",\"3\"\n\"codex.exe\",\"4\"", {}},
      // Invalid bytes become U+FFFD, which no image name contains; other lines still count.
      {"\"claude\xff.exe\",\"1\"\n\"\xc0"
       "claude\",\"2\"\n\"claude\",\"3\",\"\xfe\"\n\"claude\",\"4\xff\"",
       {3}},
      {"\"claude.exe\",\"5\"\r\r\n\"claude.exe\",\"6\"\r", {5, 6}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_process_list(c.output, kClaude), c.pids) << c.output;
  }
}

TEST(ProcessList, LowerCasesBeyondAscii) {
  // Lower-casing is Unicode-aware, so É in the listing matches é in the image name.
  constexpr std::string_view kImage[] = {"\u00e9diteur.exe"};
  EXPECT_EQ(parse_process_list("\"\u00c9DITEUR.EXE\",\"3\"\n", kImage), std::vector<std::uint32_t>{3});
}

TEST(FocusAgent, WithoutAgentOnlyBringsTheSettingsWindowForward) {
  const testing::LogCapture capture;
  // A missing agent and an empty one behave alike: both are logged as agent="" and both bring main
  // forward.
  for (const auto& agent : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    testing::RecordingShell shell;
    focus_agent(shell, agent);
    EXPECT_EQ(shell.window_requests(), kMainWindowRequests);
  }
  EXPECT_EQ(logged(capture),
            (std::vector<std::string>{"INFO belvik_lib::notification: Toast activated for agent=\"\"",
                                      "INFO belvik_lib::notification: Toast activated for agent=\"\""}));
}

TEST(FocusAgent, AgentWithoutImageNamesStopsAfterTheSettingsWindow) {
  const testing::LogCapture capture;
  testing::RecordingShell shell;
  // The agent's quotes and newline are escaped in the log. No image names are known for it, so
  // nothing follows the window requests.
  focus_agent(shell, "gemini \"pro\"\n");
  EXPECT_EQ(shell.window_requests(), kMainWindowRequests);
  EXPECT_EQ(logged(capture),
            std::vector<std::string>{R"(INFO belvik_lib::notification: Toast activated for agent="gemini \"pro\"\n")"});
}

TEST(FocusAgent, FailingWindowRequestsDoNotStopTheOthers) {
  // A shell whose every window request fails, as without a window "main".
  class RefusingShell final : public shell::Shell {
   public:
    void emit(std::string_view, std::string_view) override {}
    std::expected<void, std::string> show_window(std::string_view label) override { return refuse("show", label); }
    std::expected<void, std::string> hide_window(std::string_view label) override { return refuse("hide", label); }
    std::expected<void, std::string> unminimize_window(std::string_view label) override {
      return refuse("unminimize", label);
    }
    std::expected<void, std::string> focus_window(std::string_view label) override { return refuse("focus", label); }
    std::expected<void, std::string> minimize_window(std::string_view label) override {
      return refuse("minimize", label);
    }
    std::expected<void, std::string> set_window_event_handler(std::string_view, shell::WindowEventHandler) override {
      return std::unexpected("window not found");
    }
    std::expected<void, std::string> build_tray(shell::TrayDefinition) override { return {}; }
    bool tray_icon_shown() const override { return false; }
    std::optional<shell::RgbaImage> default_window_icon() const override { return std::nullopt; }
    std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
    void exit(int) override {}

    std::vector<std::string> requests;

   private:
    // Records each request as a verb and a label, in the same form as RecordingShell, so the
    // comparison with kMainWindowRequests works.
    std::expected<void, std::string> refuse(const char* request, std::string_view label) {
      requests.push_back(std::string(request) + " " + std::string(label));
      return std::unexpected("window not found");
    }
  };
  RefusingShell shell;
  focus_agent(shell, "gemini");
  // All three requests are made, in order, even though each one fails.
  EXPECT_EQ(shell.requests, kMainWindowRequests);
}

TEST(FocusAgent, NoRunningProcessIsLoggedAndStartsNothingForOtherAgents) {
  // No test runs a stand-in for these agents, and the home has no ~/.grok/bin/grok.
  const testing::TempHome home;
  const testing::LogCapture capture;
  testing::RecordingShell shell;
  // Agent names are matched regardless of letter case, so GROK-cli is looked for as grok.exe and
  // agent.exe. The capture admits DEBUG, which is why the no-process lines show.
  focus_agent(shell, "Windsurf");
  focus_agent(shell, "GROK-cli");
  EXPECT_EQ(
      logged(capture),
      (std::vector<std::string>{
          R"(INFO belvik_lib::notification: Toast activated for agent="Windsurf")",
          R"(DEBUG belvik_lib::notification: No running process for agent "Windsurf" (looked for ["windsurf.exe"]))",
          R"(INFO belvik_lib::notification: Toast activated for agent="GROK-cli")",
          R"(DEBUG belvik_lib::notification: No running process for agent "GROK-cli" (looked for ["grok.exe", "agent.exe"]))",
      }));
}

TEST(FocusAgent, TestToastChangesNothing) {
  const testing::LogCapture capture;
  testing::RecordingShell shell;
  // test_toast leaves no window request, emitted event or log line.
  test_toast(shell, "finished", "claude");
  EXPECT_TRUE(shell.window_requests().empty());
  EXPECT_TRUE(shell.emitted().empty());
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace quorvel::notification
