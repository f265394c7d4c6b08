// test-labels: threads
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "detection/agents/codex.h"
#include "detection/engine/detectors.h"
#include "support/detector_run.h"
#include "support/files.h"
#include "support/finished_event.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::append_file;
using testing::finished;
using testing::write_file;

constexpr std::string_view kTaskComplete = "{\"type\":\"task_complete\"}\n";

// One run of the Codex worker; its first cycle follows priming at once, later
// cycles run only when asked.
class CodexRun : public testing::DetectorRun {
 public:
  CodexRun()
      : DetectorRun("codex-detector", [](StopFlag stop_flag, EventSink sink, CyclePause pause) {
          run_codex_detector(std::move(stop_flag), std::move(sink), {.pause = std::move(pause)});
        }) {}
};

TEST(CodexDetector, ReportsWhatIsAppendedOrCreatedAfterStartAndNothingFromBefore) {
  const testing::TempHome home;
  const testing::LogCapture log;
  const auto sessions = home.path() / ".codex/sessions/2025/06/01";
  const auto rollout = sessions / "rollout-a.jsonl";
  write_file(rollout, std::string(kTaskComplete) + "{\"role\":\"assistant\"}\n");
  write_file(home.path() / ".codex/log/codex-tui.log", "Task complete\n");
  ASSERT_EQ(mkfifo((home.path() / ".codex/pipe.log").c_str(), 0600), 0);
  fs::create_symlink(home.path() / "nowhere", home.path() / ".codex/dangling.jsonl");

  CodexRun run;
  EXPECT_TRUE(run.arrived().empty());

  append_file(rollout, std::string(kTaskComplete) + "{\"type\":\"token_count\"}\n" + std::string(kTaskComplete));
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(run.arrived(), std::vector{finished("codex", "rollout-a")});

  // A file created later is judged from its first byte, in a root that did not
  // exist at start too; bytes that are not UTF-8 do not hide the word.
  write_file(sessions / "rollout-b.jsonl", "Assistant: \xff\xfe\n");
  write_file(home.path() / ".cache/codex/transcript-1.txt", "turn_complete\n");
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(run.arrived(),
            (std::vector{finished("codex", "rollout-b"), finished("codex", "transcript-1")}));  // roots in order

  ASSERT_TRUE(run.run_cycle());
  EXPECT_TRUE(run.stop().empty());
  // The pipe and the dangling link are passed over without a word at any level
  // above the debug trail; the detector speaks only of the events it gave.
  for (const auto& line : log.lines()) {
    if (line.contains("belvik_lib::detection::codex")) {
      EXPECT_TRUE(line.contains("DEBUG belvik_lib::detection::codex: Event from ")) << line;
    }
  }
  EXPECT_EQ(log.count("DEBUG belvik_lib::detection::codex: Event from "), 3U);
}

TEST(CodexDetector, ANewRunPrimesAgain) {
  const testing::TempHome home;
  const auto log = home.path() / ".codex/log/codex-tui.log";
  write_file(log, "");
  {
    CodexRun first;
    append_file(log, "Task complete\n");
    ASSERT_TRUE(first.run_cycle());
    EXPECT_EQ(first.arrived(), std::vector{finished("codex", "codex-tui")});
  }
  append_file(log, "Task complete, while stopped\n");
  CodexRun second;
  ASSERT_TRUE(second.run_cycle());
  EXPECT_TRUE(second.arrived().empty());
  append_file(log, "Task complete\n");
  ASSERT_TRUE(second.run_cycle());
  EXPECT_EQ(second.arrived(), std::vector{finished("codex", "codex-tui")});
}

// Codex writes a rollout line in more than one piece when it is long; its
// task_complete carries the whole last message. A look between the pieces
// judges nothing, and the whole line gives one event.
TEST(CodexDetector, AnEnvelopeWrittenInPiecesGivesOneEvent) {
  const testing::TempHome home;
  const auto rollout = home.path() / ".codex/sessions/2025/06/01/rollout-pieces.jsonl";
  write_file(rollout, "");
  CodexRun run;
  const std::string envelope =
      R"({"timestamp":"2025-06-01T10:00:00.000Z","type":"event_msg","payload":{"type":"task_complete",)"
      R"("last_agent_message":")" +
      std::string(40 * 1024, 'x') + "\"}}\n";
  const std::size_t third = envelope.size() / 3;
  const std::string_view pieces[] = {std::string_view(envelope).substr(0, third),
                                     std::string_view(envelope).substr(third, third),
                                     std::string_view(envelope).substr(2 * third)};
  auto written = std::chrono::steady_clock::now();
  for (const auto piece : pieces) {
    std::this_thread::sleep_until(written + 50ms);  // the agent's pace; the looks are forced below
    append_file(rollout, piece);
    written = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.run_cycle());
    if (piece.data() != pieces[2].data()) {
      EXPECT_TRUE(run.arrived().empty());
    }
  }
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(run.stop(), std::vector{finished("codex", "rollout-pieces")});
}

// A last line that never gets its line break is heard once the file has stood
// still for a while, with no further change to report it: the worker, at its
// own pace, comes back to the file by itself.
TEST(CodexDetector, ALastLineWithoutALineBreakIsHeardOnceTheFileStandsStill) {
  const testing::TempHome home;
  const testing::LogCapture log;
  const auto rollout = home.path() / ".codex/sessions/2025/06/01/rollout-end.jsonl";
  write_file(rollout, "");
  bool written = false;
  const auto event = testing::first_event_at_own_pace(
      "codex-detector",
      [](StopFlag stop_flag, EventSink sink, CyclePause pause) {
        run_codex_detector(std::move(stop_flag), std::move(sink), {.pause = std::move(pause)});
      },
      sleep_between_cycles(2s),
      [&] {
        // Noise until a look has judged it, so that the last line comes after priming.
        if (!log.contains("none said finished")) {
          append_file(rollout, "{\"type\":\"token_count\"}\n");
        } else if (!std::exchange(written, true)) {
          append_file(rollout, R"({"type":"event_msg","payload":{"type":"task_complete"}})");
        }
      });
  EXPECT_TRUE(written);
  EXPECT_EQ(event, finished("codex", "rollout-end"));
}

TEST(CodexDetector, TheStartOperationRunsTheWorkerThreadUntilItsFlagIsSet) {
  const testing::TempHome home;
  auto [sender, receiver] = make_channel<AgentEvent>();
  DetectorState state;
  start_codex_detector(state, EventSink(forward_event_to_channel(std::move(sender))));
  EXPECT_TRUE(testing::wait_until([] { return std::ranges::count(testing::thread_names(), "codex-detector") == 1; }));
  state.stop_flag.set();
  // Within one 2 s period the worker ends and lets go of the sink.
  EXPECT_EQ(receiver.receive_for(10s).error(), ReceiveError::Closed);
}

}  // namespace
}  // namespace quorvel::detection
