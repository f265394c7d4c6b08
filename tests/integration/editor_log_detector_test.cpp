// test-labels: threads
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "detection/agents/cursor.h"
#include "detection/agents/windsurf.h"
#include "detection/engine/detectors.h"
#include "support/agent_runs.h"
#include "support/files.h"
#include "support/finished_event.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/readme_hooks.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::append_file;
using testing::ManualClock;
using testing::write_file;

struct Editor {
  const EditorLogValues* values;
  const char* roaming_folder;  // under ~/.config
  void (*start)(DetectorState&, EventSink);
  const char* finished_line;     // a completion line of this editor only
  const char* start_up_message;  // the start-up line up to its root list
  const char* readme_hook;       // the hook the README sets up
  const char* hook_log;          // the file its command appends to, below home
  const char* end_of_reply;      // that hook's input at the end of a reply
};

void PrintTo(const Editor& editor, std::ostream* out) { *out << editor.values->agent; }

testing::DetectorRun start_run(const Editor& editor, const ManualClock& clock) {
  return testing::start_editor_run(*editor.values, clock);
}

// Runs one more cycle and returns the events it produced, sorted by session.
std::vector<AgentEvent> cycle(testing::DetectorRun& run) {
  EXPECT_TRUE(run.run_cycle());
  auto events = run.arrived();
  std::ranges::sort(events, {}, &AgentEvent::session_id);
  return events;
}

class EditorDetector : public ::testing::TestWithParam<Editor> {
 protected:
  const Editor& editor() const { return GetParam(); }
  fs::path base() const { return home_.config() / editor().roaming_folder; }
  fs::path logs() const { return base() / "logs"; }
  std::string finished() const { return std::string(editor().finished_line) + "\n"; }
  AgentEvent event(std::string session) const {
    return testing::finished(std::string(editor().values->agent), std::move(session));
  }

  const testing::TempHome home_;
  ManualClock clock_;
};

TEST_P(EditorDetector, ReportsOneEventPerFileAndLookForTextAppendedAfterStart) {
  const auto renderer = logs() / "20240501T101010/window1/renderer.log";
  const auto exthost = logs() / "20240501T101010/window1/exthost/exthost.log.jsonl";
  write_file(renderer, finished());
  write_file(exthost, "{\"type\":\"stop\"}\n");
  write_file(base() / "notes.md", "");  // not a candidate
  auto run = start_run(editor(), clock_);
  EXPECT_TRUE(cycle(run).empty());

  std::string burst;
  for (int i = 0; i < 10; ++i) {
    burst += finished();
  }
  append_file(renderer, burst);
  append_file(exthost, "noise\n{\"status\":\"Completed\"}\n");
  append_file(base() / "notes.md", finished());
  EXPECT_EQ(cycle(run), (std::vector{event("exthost.log"), event("renderer")}));
  EXPECT_TRUE(cycle(run).empty());
  // The other editor's words mean nothing here.
  append_file(renderer, editor().values == &kCursorValues ? "task complete\n" : "composer done\n");
  EXPECT_TRUE(cycle(run).empty());
  EXPECT_TRUE(run.stop().empty());
}

TEST_P(EditorDetector, ANewFileCountsFromItsSizeWhenARescanFirstSeesIt) {
  fs::create_directories(base());  // the logs root is listed, but does not exist yet
  auto run = start_run(editor(), clock_);
  const auto fresh = logs() / "session-run.jsonl";
  write_file(fresh, finished());
  clock_.advance(3999ms);
  EXPECT_TRUE(cycle(run).empty());  // no rescan yet: the file is unknown
  append_file(fresh, finished());
  clock_.advance(1ms);
  EXPECT_TRUE(cycle(run).empty());  // the rescan enters it at its size, with both lines
  append_file(fresh, finished());
  EXPECT_EQ(cycle(run), std::vector{event("session-run")});
  // The next rescan is 4 s after this one.
  write_file(logs() / "later.log", "");
  clock_.advance(3999ms);
  EXPECT_TRUE(cycle(run).empty());
  append_file(logs() / "later.log", finished());
  clock_.advance(1ms);
  EXPECT_TRUE(cycle(run).empty());
  append_file(logs() / "later.log", finished());
  EXPECT_EQ(cycle(run), std::vector{event("later")});
}

TEST_P(EditorDetector, TheStartUpLineListsTheRoots) {
  const testing::LogCapture log;
  const std::string line = "INFO " + std::string(editor().values->log_target) + ": " + editor().start_up_message;
  start_run(editor(), clock_).stop();
  EXPECT_TRUE(log.contains(line + "[]")) << line;

  fs::create_directories(base());
  start_run(editor(), clock_).stop();
  const auto roots = editor_roots(*editor().values);
  ASSERT_FALSE(roots.empty());
  std::string listed;
  for (const auto& root : roots) {
    listed += (listed.empty() ? "\"" : ", \"") + root.string() + "\"";
  }
  EXPECT_TRUE(log.contains(line + "[" + listed + "]")) << listed;
}

TEST_P(EditorDetector, ANewRunPrimesAgain) {
  const auto path = logs() / "main.log";
  write_file(path, "");
  {
    auto first = start_run(editor(), clock_);
    append_file(path, finished());
    EXPECT_EQ(cycle(first), std::vector{event("main")});
  }
  append_file(path, finished());  // while detection is stopped
  auto second = start_run(editor(), clock_);
  EXPECT_TRUE(cycle(second).empty());
  append_file(path, finished());
  EXPECT_EQ(cycle(second), std::vector{event("main")});
}

TEST_P(EditorDetector, BadInputIsPassedOverAndDetectionGoesOn) {
  fs::create_directories(logs());
  ASSERT_EQ(mkfifo((logs() / "pipe.log").c_str(), 0600), 0);
  fs::create_directory_symlink(logs(), logs() / "loop");
  write_file(logs() / "gone.log", "");
  write_file(logs() / "binary.log", "");
  write_file(logs() / "huge.log", "");
  write_file(logs() / "rotated.log", std::string(100, 'x') + "\n");
  auto run = start_run(editor(), clock_);

  append_file(logs() / "gone.log", finished());
  fs::remove(logs() / "gone.log");
  append_file(logs() / "binary.log", std::string("\0\xff\xfe{\"type\":\0", 10) + "\xc3\n");
  append_file(logs() / "huge.log", std::string(3 * 1024 * 1024, 'x') + "\n");
  for (int i = 0; i < 7; ++i) {
    EXPECT_TRUE(cycle(run).empty());  // 3 MiB are worked through 512 KiB a look
  }
  // A file that comes back, or is found shorter than what was read, is read from its first byte.
  write_file(logs() / "gone.log", finished());
  write_file(logs() / "rotated.log", finished());
  append_file(logs() / "binary.log", "\xff\xfe\n" + finished());
  EXPECT_EQ(cycle(run), (std::vector{event("binary"), event("gone"), event("rotated")}));
  EXPECT_TRUE(run.stop().empty());
}

TEST_P(EditorDetector, TheStartOperationRunsTheNamedWorkerUntilItsFlagIsSet) {
  const testing::LogCapture log;
  write_file(logs() / "agent.txt", "");
  auto [sender, receiver] = make_channel<AgentEvent>();
  DetectorState state;
  state.stop_flag.set();  // left from an earlier run: the start clears it
  editor().start(state, EventSink(forward_event_to_channel(std::move(sender))));
  // The kernel keeps the first 15 bytes of a thread's name.
  const auto name = std::string(editor().values->thread_name).substr(0, 15);
  EXPECT_TRUE(testing::wait_until([&] { return std::ranges::count(testing::thread_names(), name) == 1; }));
  EXPECT_TRUE(testing::wait_until([&] { return log.contains(editor().start_up_message); }));
  // The test cannot see when priming ends, so it appends until a look reports.
  std::optional<AgentEvent> reported;
  EXPECT_TRUE(testing::wait_until([&] {
    append_file(logs() / "agent.txt", finished());
    auto received = receiver.receive_for(100ms);
    reported = received ? std::optional(std::move(*received)) : std::nullopt;
    return reported.has_value();
  }));
  EXPECT_EQ(reported, event("agent"));
  state.stop_flag.set();
  testing::receive_until_closed(receiver);  // the worker lets go of the sink within a cycle
}

TEST_P(EditorDetector, TheReadmesHookIsHeardOncePerReply) {
  const auto hook_log = home_.path() / editor().hook_log;
  write_file(hook_log, "");  // the hook has run before
  const std::string command = testing::readme_hook_command(editor().readme_hook);
  ASSERT_FALSE(command.empty()) << "README.md gives no " << editor().readme_hook << " hook";
  auto run = start_run(editor(), clock_);

  // The hook's input as the editor hands it over: on one line, spread over
  // lines with CR LF, and longer than a pipe holds, which must still land as one line.
  auto input = nlohmann::json::parse(editor().end_of_reply);
  const std::string one_line = input.dump();
  std::string spread = input.dump(2);
  for (std::size_t at = 0; (at = spread.find('\n', at)) != std::string::npos; at += 2) {
    spread.replace(at, 1, "\r\n");
  }
  input["padding"] = std::string(300'000, 'x');
  const std::string inputs[] = {one_line, spread, input.dump()};
  for (const auto& text : inputs) {
    ASSERT_TRUE(testing::run_hook(command, text)) << command;
    EXPECT_EQ(cycle(run), std::vector{event("hooks")});
  }
  EXPECT_TRUE(cycle(run).empty());
  EXPECT_TRUE(run.stop().empty());

  testing::expect_one_line_per_input(hook_log, inputs);
}

INSTANTIATE_TEST_SUITE_P(
    Editors, EditorDetector,
    ::testing::Values(Editor{&kCursorValues, "Cursor", start_cursor_detector, "[info] Composer done",
                             "Cursor detector watching roots: ", "stop", ".cursor/hooks.log",
                             R"({"conversation_id":"c1","generation_id":"g1",)"
                             R"("hook_event_name":"stop","workspace_roots":["/home/u/p"],)"
                             R"("status":"completed","loop_count":0})"},
                      Editor{&kWindsurfValues, "Windsurf", start_windsurf_detector, R"({"type":"CASCADE_DONE"})",
                             "Windsurf detector watching roots: ", "post_cascade_response", ".windsurf/hooks.log",
                             R"({"agent_action_name":"post_cascade_response",)"
                             R"("trajectory_id":"t1","execution_id":"e1",)"
                             R"("timestamp":"2026-12-17T06:00:00Z",)"
                             R"("tool_info":{"response":"Done.\nAll \"tests\" pass \u00e9"}})"}),
    [](const ::testing::TestParamInfo<Editor>& param) { return std::string(param.param.values->agent); });

}  // namespace
}  // namespace quorvel::detection
