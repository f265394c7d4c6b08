// test-labels: threads
#include "detection/engine/detector_thread.h"

#include <gtest/gtest.h>

#include "platform/thread_name.h"
#include "support/wait.h"

namespace quorvel::detection {
namespace {

using namespace std::chrono_literals;

TEST(StartDetector, ClearsTheFlagAndRunsTheWorkerOnANamedThreadUntilStopped) {
  auto [sender, receiver] = make_channel<AgentEvent>();
  DetectorState state;
  state.stop_flag.set();  // left over: the start operation clears it
  auto sink = EventSink(forward_event_to_channel(std::move(sender)));
  start_detector(state, std::move(sink), "codex-detector", [](StopFlag stop_flag, EventSink worker_sink) {
    run_cycles(
        stop_flag,
        [&] {
          worker_sink.emit({AgentEventKind::Finished, platform::current_thread_name(), std::nullopt});
        },
        sleep_between_cycles(5ms));
  });
  const auto first = receiver.receive_for(10s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->agent, "codex-detector");
  EXPECT_FALSE(state.stop_flag.is_set());

  // Once the flag is set the worker ends at its next cycle and lets go of the
  // sink, which closes the channel.
  state.stop_flag.set();
  for (;;) {
    const auto next = receiver.receive_for(10s);
    if (!next) {
      EXPECT_EQ(next.error(), ReceiveError::Closed);
      break;
    }
  }
}

TEST(RunCycles, ReadsTheFlagAtTheTopOfEveryCycle) {
  const StopFlag stop_flag;
  int cycles = 0;
  int pauses = 0;
  run_cycles(
      stop_flag, [&] { ++cycles; },
      [&] {
        if (++pauses == 3) {
          stop_flag.set();
        }
      });
  EXPECT_EQ(cycles, 3);
  stop_flag.set();
  run_cycles(
      stop_flag, [&] { ++cycles; }, [] {});
  EXPECT_EQ(cycles, 3);
}

}  // namespace
}  // namespace quorvel::detection
