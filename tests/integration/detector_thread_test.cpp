// test-labels: threads
#include "detection/engine/detector_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// A change wait that ends only when woken, counting its waits.
class WokenWait final : public ChangeWait {
 public:
  void wait_for_change() override {
    std::unique_lock lock(mutex_);
    ++waits_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return woken_; });
    woken_ = false;
  }
  void wake() override {
    const std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }
  bool wait_for_waits(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return waits_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waits_ = 0;
  bool woken_ = false;
};

// A cycle that asks for a change sleeps until there is one, whatever its
// period, and runs again once woken; one that asks to be on time never waits
// for a change. Setting the stop flag ends the wait at once.
TEST(RunCycles, ACycleOnAChangeSleepsUntilWokenAndAStopEndsTheSleep) {
  const StopFlag stop_flag;
  WokenWait changes;
  std::atomic<int> cycles = 0;
  std::atomic<bool> on_time = true;
  std::jthread worker([&] {
    run_cycles(
        stop_flag,
        [&] {
          ++cycles;
          return on_time ? NextCycle::OnTime : NextCycle::OnChange;
        },
        sleep_between_cycles(1ms), changes);
  });
  ASSERT_TRUE(testing::wait_until([&] { return cycles >= 3; }));
  on_time = false;
  // Asleep in the wait, which only a wake ends: no cycle can run meanwhile.
  ASSERT_TRUE(changes.wait_for_waits(1));
  const int asleep_at = cycles;

  changes.wake();
  ASSERT_TRUE(changes.wait_for_waits(2));
  EXPECT_EQ(cycles, asleep_at + 1);

  stop_flag.set();
  worker.join();
  EXPECT_EQ(cycles, asleep_at + 1);
}

// A change is looked at when the feed reports it, not a period later.
TEST(RunCycles, AWokenWaitIsFollowedByACycleAtOnceWhateverThePeriod) {
  const StopFlag stop_flag;
  WokenWait changes;
  std::atomic<int> cycles = 0;
  std::jthread worker([&] {
    run_cycles(
        stop_flag,
        [&] {
          ++cycles;
          return NextCycle::OnChange;
        },
        sleep_between_cycles(std::chrono::hours(1)), changes);
  });
  ASSERT_TRUE(changes.wait_for_waits(1));
  changes.wake();
  EXPECT_TRUE(testing::wait_until([&] { return cycles == 2; }));
  stop_flag.set();
}

}  // namespace
}  // namespace quorvel::detection
