// test-labels: threads
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "detection/agents/claude.h"
#include "detection/engine/detectors.h"
#include "support/change_feed_fixtures.h"
#include "support/detector_run.h"
#include "support/files.h"
#include "support/finished_event.h"
#include "support/log_capture.h"
#include "support/readme_hooks.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"
#include "support/wait.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::append_file;
using testing::finished;
using testing::write_file;

// Builds one hook log line; for example, stop_line("one") gives {"type":"stop","session_id":"one"}
// followed by a line break.
std::string stop_line(std::string_view session) {
  return "{\"type\":\"stop\",\"session_id\":\"" + std::string(session) + "\"}\n";
}

// The Claude Code worker in a paced run, with the change feed a test gives it.
class ClaudeRun : public testing::DetectorRun {
 public:
  // The feed factory defaults to the platform's own feed. Tests pass a failing factory to make the
  // worker fall back to polling alone.
  explicit ClaudeRun(platform::ChangeFeedFactory create_feed = platform::create_change_feed)
      : DetectorRun("claude-detector",
                    [create_feed = std::move(create_feed)](StopFlag stop_flag, EventSink sink, CyclePause pause) {
                      run_claude_detector(std::move(stop_flag), std::move(sink),
                                          {.pause = std::move(pause), .create_feed = create_feed});
                    }) {}

  bool poll() { return run_cycle(); }
  std::size_t polls() const { return later_cycles(); }
};

TEST(ClaudeDetector, ReportsAppendedLinesOnceInOrderAndNothingThatWasThereBefore) {
  const testing::TempHome home;
  const auto claude_dir = home.path() / ".claude";
  const auto hooks = claude_dir / "hooks.log";
  const auto transcript = claude_dir / "projects/p/abc.jsonl";
  const auto session = claude_dir / "sessions/s.json";
  // Each of these three files already holds a line that would count as a finish if it were new.
  write_file(hooks, "{\"hook_event_name\":\"Stop\",\"session_id\":\"old\"}\n");
  write_file(transcript, "{\"type\":\"result\"}\n");
  write_file(session, "Task complete\n");

  ClaudeRun run;
  ASSERT_TRUE(run.poll());
  EXPECT_TRUE(run.arrived().empty());

  append_file(hooks, "{\"hook_event_name\":\"Stop\",\"session_id\":\"h1\"}\n");
  ASSERT_TRUE(run.poll());
  // The hook log names the session by its session_id field.
  EXPECT_EQ(run.next_event(), finished("claude", "h1"));
  append_file(transcript, "{\"type\":\"assistant\"}\n{\"type\":\"result\"}\n");
  ASSERT_TRUE(run.poll());
  // A transcript line names no session, so the file's stem "abc" is used.
  EXPECT_EQ(run.next_event(), finished("claude", "abc"));
  append_file(session, "{\"status\":\"done\",\"sessionId\":\"s1\"}\n");
  ASSERT_TRUE(run.poll());
  // The sessions file gives its id in a sessionId field.
  EXPECT_EQ(run.next_event(), finished("claude", "s1"));
  // A file that appears later is read from its first byte.
  write_file(claude_dir / "projects/p/new.jsonl", "{\"type\":\"stop\"}\n{\"type\":\"session_end\"}\n");
  ASSERT_TRUE(run.poll());
  EXPECT_EQ(run.next_event(), finished("claude", "new"));
  EXPECT_EQ(run.next_event(), finished("claude", "new"));
  // Neither a further poll nor the end of the run finds anything more.
  ASSERT_TRUE(run.poll());
  EXPECT_TRUE(run.stop().empty());
}

// At its own pace, with a period far longer than the test, a change deep in
// folders made at once is looked at when the feed reports it.
TEST(ClaudeDetector, AReportedChangeIsReadAtOnceNotOnThePollsBeat) {
  const testing::TempHome home;
  fs::create_directories(home.path() / ".claude");
  const auto deep = home.path() / ".claude/projects/new/deep";
  // With a one-hour period, the event can only arrive in time if the change feed wakes the worker.
  const auto heard = testing::first_event_at_own_pace(
      "claude-detector",
      [](StopFlag stop_flag, EventSink sink, CyclePause pause) {
        run_claude_detector(std::move(stop_flag), std::move(sink), {.pause = std::move(pause)});
      },
      sleep_between_cycles(1h),
      [&] {
        fs::create_directories(deep);
        append_file(deep / "t.jsonl", "{\"type\":\"session_end\"}\n");
      });
  EXPECT_EQ(heard, finished("claude", "t"));
}

TEST(ClaudeDetector, WithoutAWatcherThePollStillReports) {
  const testing::TempHome home;
  const testing::LogCapture log;
  fs::create_directories(home.path() / ".claude");
  // The factory fails, so the worker logs an error but still lists its 4 candidate paths for
  // polling.
  ClaudeRun run(testing::feed_failing_with("inotify unavailable"));
  EXPECT_TRUE(log.contains("ERROR belvik_lib::detection::claude: Claude watcher failed: inotify unavailable"));
  EXPECT_TRUE(log.contains("Claude detector watching 4 path(s)"));
  append_file(home.path() / ".claude/hooks.log", "session stopped\n");
  append_file(home.path() / ".claude/notes.txt", "session stopped\n");  // not a candidate
  ASSERT_TRUE(run.poll());
  // The hook line has no session_id, so the stem "hooks" names the session. notes.txt is not among
  // the files the worker reads.
  EXPECT_EQ(run.arrived(), std::vector{finished("claude", "hooks")});
}

TEST(ClaudeDetector, ARootThatCannotBeWatchedIsStillPolled) {
  const testing::TempHome home;
  const testing::LogCapture log;
  // Watching this root fails with "Not a directory", yet the other root, .claude-code, is still
  // read.
  write_file(home.path() / ".claude", "");  // a file where a folder belongs
  fs::create_directories(home.path() / ".claude-code");
  ClaudeRun run;
  EXPECT_TRUE(log.contains("WARN belvik_lib::detection::claude: Cannot watch \"" + (home.path() / ".claude").string() +
                           "\": Not a directory"));
  append_file(home.path() / ".claude-code/run.log", "Task complete.\n");
  ASSERT_TRUE(run.poll());
  EXPECT_EQ(run.next_event(), finished("claude", "run"));
}

TEST(ClaudeDetector, AFolderNameCannotForgeALogLine) {
  const testing::TempHome home;
  const testing::LogCapture log;
  const auto root = home.path() / "projects" / testing::kForgingName / ".claude";
  fs::create_directories(root);
  // The user may pass through the home but not read this project's folder.
  fs::permissions(home.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(root, fs::perms::none);
  // The worker runs inside run_unprivileged, which returns the lines it logged as one string, each
  // line ended by a NUL byte.
  const std::string logged = testing::run_unprivileged([&] {
    ClaudeRun run;
    std::string lines;
    for (const auto& line : log.lines()) {
      lines += line + '\0';
    }
    return lines;
  });
  std::vector<std::string> lines;
  // Splits the string at each NUL; for example, "a\0b\0" gives {"a", "b"}. Text after the last NUL
  // is dropped.
  for (std::size_t start = 0, end; (end = logged.find('\0', start)) != std::string::npos; start = end + 1) {
    lines.push_back(logged.substr(start, end - start));
  }
  const std::string warning = "WARN belvik_lib::detection::claude: Cannot watch \"" + home.path().string() +
                              "/projects/" + std::string(testing::kForgingNameShown) + "/.claude\": Permission denied";
  // The warning shows the folder name in escaped form and appears exactly once.
  EXPECT_EQ(std::ranges::count_if(lines, [&](const std::string& line) { return line.ends_with(warning); }), 1)
      << logged;
  // "FORGED" appears on one line only (the warning itself), and no logged line holds a control
  // byte.
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.contains("FORGED"); }), 1);
  EXPECT_TRUE(std::ranges::none_of(lines, testing::holds_control_byte)) << logged;
}

TEST(ClaudeDetector, TheReadmesStopHookIsHeardOncePerTurn) {
  const testing::TempHome home;
  fs::create_directories(home.path() / ".claude");  // Claude Code's own folder
  // The hook command is taken from the README's settings.json block, so this test exercises the
  // command the README gives.
  const std::string command = testing::readme_hook_command("Stop");
  ASSERT_FALSE(command.empty()) << "README.md gives no Stop hook in a settings.json block";
  ClaudeRun run;

  // Stop hook inputs: as Claude Code writes them, spread over lines, and with a
  // last message longer than a pipe holds, which must still land as one line.
  const std::string inputs[] = {
      R"({"session_id":"0b1d","transcript_path":"/home/u/.claude/projects/-home-u-p/0b1d.jsonl","cwd":"/home/u/p",)"
      R"("permission_mode":"default","hook_event_name":"Stop","stop_hook_active":false,)"
      R"("last_assistant_message":"Done.\nAll \"tests\" pass \u00e9"})"
      "\n",
      "{\r\n  \"session_id\": \"7f3a\",\r\n  \"hook_event_name\": \"Stop\",\n  \"stop_hook_active\": true\n}\n",
      R"({"session_id":"9c2e","hook_event_name":"Stop","last_assistant_message":")" + std::string(300'000, 'x') + "\"}",
  };
  const char* sessions[] = {"0b1d", "7f3a", "9c2e"};
  for (std::size_t i = 0; i < std::size(inputs); ++i) {
    // Each input goes to the hook command. After every poll, exactly one event carries that
    // input's session_id, including the JSON spread over CRLF lines and the 300,000-byte message.
    ASSERT_TRUE(testing::run_hook(command, inputs[i])) << command;
    ASSERT_TRUE(run.poll());
    EXPECT_EQ(run.next_event(), finished("claude", sessions[i]));
  }
  ASSERT_TRUE(run.poll());
  EXPECT_TRUE(run.stop().empty());

  // The hook must write each input to hooks.log as exactly one line.
  testing::expect_one_line_per_input(home.path() / ".claude/hooks.log", inputs);
}

TEST(ClaudeDetector, ANewRunPrimesAgain) {
  const testing::TempHome home;
  const auto hooks = home.path() / ".claude/hooks.log";
  write_file(hooks, "");
  {
    ClaudeRun first;
    append_file(hooks, stop_line("one"));
    ASSERT_TRUE(first.poll());
    EXPECT_EQ(first.next_event(), finished("claude", "one"));
    // Ending the first run finds nothing left to report.
    EXPECT_TRUE(first.stop().empty());
  }
  append_file(hooks, stop_line("while-stopped"));
  ClaudeRun second;
  ASSERT_TRUE(second.poll());
  // The second run primes afresh: the line written while no run was going is not reported.
  EXPECT_TRUE(second.arrived().empty());
  append_file(hooks, stop_line("two"));
  ASSERT_TRUE(second.poll());
  EXPECT_EQ(second.next_event(), finished("claude", "two"));
}

TEST(ClaudeDetector, BadInputIsPassedOverAndDetectionGoesOn) {
  const testing::TempHome home;
  const auto dir = home.path() / ".claude";
  fs::create_directories(dir / "projects");
  // The folder holds a symlink loop back to .claude, a link that points to itself and a FIFO. None
  // of them may stall or end the worker.
  fs::create_directory_symlink(dir, dir / "projects/loop");
  fs::create_symlink(dir / "projects/self.log", dir / "projects/self.log");
  ASSERT_EQ(mkfifo((dir / "hooks-pipe.log").c_str(), 0600), 0);
  write_file(dir / "gone.log", "");
  write_file(dir / "rotated.log", "a long first line that will be cut away\n");
  ClaudeRun run;

  // The length of 14 is given explicitly because the bytes include NULs; a plain C string would
  // stop at the first one.
  append_file(dir / "data.json", std::string("\0\xff\xfe{\"type\":\0\"stop\x01\n\xc3", 14));
  append_file(dir / "huge.jsonl", std::string(3 * 1024 * 1024, 'x') + "\n");
  append_file(dir / "gone.log", "task complete\n");
  fs::remove(dir / "gone.log");
  // The new content is shorter than the offset already read, so the file is read again from 0 and
  // its line reports as "rotated".
  write_file(dir / "rotated.log", "task complete\n");  // shorter than what was read: read again from 0
  for (int i = 0; i < 8; ++i) {
    // The 3 MiB line needs six 512 KiB looks; eight polls leave room to spare.
    ASSERT_TRUE(run.poll());  // the huge line takes several looks of 512 KiB
  }
  append_file(dir / "hooks.log", stop_line("after"));
  ASSERT_TRUE(run.poll());
  const auto events = run.stop();
  // A look may still have read gone.log before it went: at most once.
  std::vector<AgentEvent> expected = {finished("claude", "rotated"), finished("claude", "after")};
  std::vector<AgentEvent> without_gone;
  std::ranges::copy_if(events, std::back_inserter(without_gone),
                       [](const AgentEvent& event) { return event.session_id != "gone"; });
  EXPECT_EQ(without_gone, expected);
  // gone.log may have been read before it was removed, so it may give at most one event.
  EXPECT_LE(events.size() - without_gone.size(), 1U);
}

TEST(ClaudeDetector, TheStartOperationRunsTheWorkerThreadUntilItsFlagIsSet) {
  const testing::TempHome home;
  const testing::LogCapture log;
  auto [sender, receiver] = make_channel<AgentEvent>();
  DetectorState state;
  start_claude_detector(state, EventSink(forward_event_to_channel(std::move(sender))));
  // Starting the detector creates exactly one thread named "claude-detector", which logs its 4
  // paths.
  EXPECT_TRUE(testing::wait_until([] { return std::ranges::count(testing::thread_names(), "claude-detector") == 1; }));
  EXPECT_TRUE(testing::wait_until(
      [&] { return log.contains("INFO belvik_lib::detection::claude: Claude detector watching 4 path(s)"); }));
  state.stop_flag.set();
  // Within one poll period the worker ends, releasing its change feed and the sink.
  EXPECT_EQ(receiver.receive_for(10s).error(), ReceiveError::Closed);
}

}  // namespace
}  // namespace quorvel::detection
