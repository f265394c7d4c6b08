// test-labels: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "detection/agents/grok.h"
#include "detection/engine/detectors.h"
#include "support/agent_runs.h"
#include "support/files.h"
#include "support/finished_event.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::append_file;
using testing::finished;
using testing::GrokRun;
using testing::ManualClock;
using testing::write_file;

// A line that counts as a finished turn. Each copy appended yields one finished event, so
// appending it twice at 258 gives two events for the same session.
constexpr std::string_view kTurnEnded = "{\"type\":\"turn_ended\"}\n";

TEST(GrokDetector, FollowsSessionFilesOfGrokHomeAndFindsNewOnesAtTheRescan) {
  const testing::TempHome home;
  const testing::TempDir grok_home;
  // The detector follows the sessions under GROK_HOME in place of the home's .grok. The file
  // written under the home's .grok at 250 and appended at 259 gives no event. The last argument 1
  // overwrites any value left by an earlier test.
  setenv("GROK_HOME", grok_home.path().c_str(), 1);
  const testing::LogCapture log;
  const auto sessions = grok_home.path() / "sessions";
  write_file(sessions / "abc/events.jsonl", kTurnEnded);
  write_file(home.path() / ".grok/sessions/other/events.jsonl", "");  // not the home in use
  const ManualClock clock;

  // Constructing the run primes it: what abc already holds is old, so nothing has arrived yet at
  // 256.
  GrokRun run(clock);
  EXPECT_TRUE(
      log.contains("INFO belvik_lib::detection::grok: Grok detector watching \"" + grok_home.path().string() + "\""));
  EXPECT_TRUE(run.arrived().empty());

  append_file(sessions / "abc/events.jsonl", std::string(kTurnEnded) + std::string(kTurnEnded));
  append_file(home.path() / ".grok/sessions/other/events.jsonl", kTurnEnded);
  ASSERT_TRUE(run.run_cycle());
  // Two lines appended in one go are heard as two separate events, not merged into one.
  EXPECT_EQ(run.arrived(), (std::vector{finished("grok", "abc"), finished("grok", "abc")}));

  // A new session is followed from the rescan on, at the length it has then.
  write_file(sessions / "new/events.jsonl", kTurnEnded);
  // 4999ms is one millisecond short of the rescan interval, so this cycle does not find the new
  // session. At 268 the clock reaches 5s and the rescan enters the file at its length then. The
  // line appended at 267 is therefore not news (270), and only the line at 271 is heard.
  clock.advance(4999ms);
  ASSERT_TRUE(run.run_cycle());
  append_file(sessions / "new/events.jsonl", kTurnEnded);
  clock.advance(1ms);
  ASSERT_TRUE(run.run_cycle());
  EXPECT_TRUE(run.arrived().empty());
  append_file(sessions / "new/events.jsonl", kTurnEnded);
  ASSERT_TRUE(run.run_cycle());
  EXPECT_EQ(run.arrived(), std::vector{finished("grok", "new")});

  // A file that goes away stays followed and is read from its start when it comes back.
  fs::remove(sessions / "abc/events.jsonl");
  // A cycle with the followed file missing must still succeed.
  ASSERT_TRUE(run.run_cycle());
  // The file comes back shorter than the length already read, so it is read again from its start
  // and its one line is heard.
  write_file(sessions / "abc/events.jsonl", kTurnEnded);
  ASSERT_TRUE(run.run_cycle());
  // The cycle at 279 was not followed by arrived(), so its event comes back from stop().
  EXPECT_EQ(run.stop(), std::vector{finished("grok", "abc")});
}

// The home path holds a name that could forge a log line. The log shows it in its
// kForgingNameShown form inside one line, and no logged line holds a control byte.
TEST(GrokDetector, AHomeNameCannotForgeALogLine) {
  const testing::TempHome home;
  const testing::TempDir parent;
  const auto grok_home = parent.path() / testing::kForgingName;
  setenv("GROK_HOME", grok_home.c_str(), 1);
  const testing::LogCapture log;
  write_file(grok_home / "sessions/s1/events.jsonl", "");
  GrokRun run;
  run.stop();
  const auto lines = log.lines();
  EXPECT_EQ(lines.size(), 1U);
  EXPECT_TRUE(log.contains("INFO belvik_lib::detection::grok: Grok detector watching \"" + parent.path().string() +
                           "/" + std::string(testing::kForgingNameShown) + "\""));
  EXPECT_TRUE(std::ranges::none_of(lines, testing::holds_control_byte));
}

// A line appended while no run exists (309) is old to the next run, which primes from the lengths
// at its start.
TEST(GrokDetector, ANewRunPrimesAgain) {
  const testing::TempHome home;
  const auto events = home.path() / ".grok/sessions/s1/events.jsonl";
  write_file(events, "");
  {
    GrokRun first;
    append_file(events, kTurnEnded);
    ASSERT_TRUE(first.run_cycle());
    EXPECT_EQ(first.arrived(), std::vector{finished("grok", "s1")});
  }
  append_file(events, kTurnEnded);  // while stopped
  GrokRun second;
  ASSERT_TRUE(second.run_cycle());
  EXPECT_TRUE(second.arrived().empty());
  append_file(events, kTurnEnded);
  ASSERT_TRUE(second.run_cycle());
  EXPECT_EQ(second.arrived(), std::vector{finished("grok", "s1")});
}

// Starting the detector for real runs exactly one thread named grok-detector. Setting the stop
// flag ends it, and the sender it held is dropped, so the receiver reports Closed within the 10s
// bound.
TEST(GrokDetector, TheStartOperationRunsTheWorkerThreadUntilItsFlagIsSet) {
  const testing::TempHome home;
  const testing::LogCapture log;
  auto [sender, receiver] = make_channel<AgentEvent>();
  DetectorState state;
  start_grok_detector(state, EventSink(forward_event_to_channel(std::move(sender))));
  EXPECT_TRUE(testing::wait_until([] { return std::ranges::count(testing::thread_names(), "grok-detector") == 1; }));
  EXPECT_TRUE(testing::wait_until([&] {
    return log.contains("INFO belvik_lib::detection::grok: Grok detector watching \"" +
                        (home.path() / ".grok").string() + "\"");
  }));
  state.stop_flag.set();
  EXPECT_EQ(receiver.receive_for(10s).error(), ReceiveError::Closed);
}

}  // namespace
}  // namespace quorvel::detection
