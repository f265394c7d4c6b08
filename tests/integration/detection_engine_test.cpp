// test-labels: threads
#include "detection/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "detection/engine/detector_thread.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::detection {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

// Stands in for the agents' detectors: records each start, keeps a share of
// the detector's stop flag, and runs a worker that emits what the test posts.
class FakeDetectors {
 public:
  // Keeps the standard table, so the engine picks agents by their real switches, and replaces only
  // each detector's start function.
  std::vector<AgentDetector> table() {
    std::vector<AgentDetector> detectors = standard_agent_detectors();
    for (auto& detector : detectors) {
      // The agent word is copied into the lambda as a string, so the fake does not depend on how
      // long the table's entries live.
      detector.start = [this, agent = std::string(detector.agent)](DetectorState& state, EventSink sink) {
        {
          // Starts arrive from the supervisors' threads, so started_ and detector_flags_ are
          // touched only under mutex_.
          const std::lock_guard lock(mutex_);
          started_.push_back(agent);
          detector_flags_.push_back(state.stop_flag);
        }
        // The worker runs on its own thread named "<agent>-detector", as a real detector's would.
        start_detector(state, std::move(sink), agent + "-detector", [this, agent](StopFlag stop, EventSink held) {
          // The count rises when a worker begins and falls only after run_cycles returns, which is
          // once its stop flag is set; TearDown waits for it to reach 0.
          ++live_workers_;
          run_cycles(
              stop,
              [&] {
                // A posted event is consumed by whichever worker's cycle sees pending_ first, and
                // it is emitted under that worker's agent with session "s1".
                if (pending_ > 0) {
                  --pending_;
                  held.emit({AgentEventKind::Finished, agent, "s1"});
                }
              },
              sleep_between_cycles(10ms));
          --live_workers_;
        });
      };
    }
    return detectors;
  }

  // Returns a copy taken under the lock, so callers can sort it freely.
  std::vector<std::string> started() {
    const std::lock_guard lock(mutex_);
    return started_;
  }
  bool every_detector_flag_set() {
    const std::lock_guard lock(mutex_);
    // all_of over an empty list is true, so this also holds before any detector has started.
    return std::ranges::all_of(detector_flags_, [](const StopFlag& flag) { return flag.is_set(); });
  }
  void post_event() { ++pending_; }
  int live_workers() const { return live_workers_; }

 private:
  std::mutex mutex_;
  std::vector<std::string> started_;
  std::vector<StopFlag> detector_flags_;
  std::atomic<int> pending_{0};
  std::atomic<int> live_workers_{0};
};

class DetectionEngineTest : public ::testing::Test {
 protected:
  // The run's threads are detached: let them all wind down before the fakes
  // they call into go away.
  void TearDown() override {
    engine_.stop();
    // A use count of 1 means only the fixture still holds the shell: every worker and the
    // dispatcher have let go of theirs.
    EXPECT_TRUE(wait_until([&] { return fakes_.live_workers() == 0 && shell_.use_count() == 1; }, 3s));
  }

  testing::TempHome home_;
  testing::LogCapture log_;
  FakeDetectors fakes_;
  std::shared_ptr<testing::RecordingShell> shell_ = std::make_shared<testing::RecordingShell>();
  util::Shared<settings::AppConfig> config_ = util::make_shared_guarded<settings::AppConfig>();
  util::Shared<sound::SoundPlayer> player_ = util::make_shared_guarded<sound::SoundPlayer>(home_.path() / "no-sounds");
  // Declared last, so fakes_, whose table it takes, is built first. Members are destroyed in
  // reverse order, so the engine goes away before the fakes.
  DetectionEngine engine_{fakes_.table()};

  std::size_t agent_events() const {
    std::size_t count = 0;
    for (const auto& emitted : shell_->emitted()) {
      count += emitted.event == "agent-event" ? 1 : 0;
    }
    return count;
  }
};

TEST_F(DetectionEngineTest, StartsTheSwitchedOnAgentsInOrderThenTheKeeper) {
  // Two of the six switches are off, so four detectors plus the keeper give five stop flags.
  config_->lock()->agents.codex = false;
  config_->lock()->agents.cursor = false;
  engine_.start(shell_, config_, player_);
  EXPECT_TRUE(engine_.running());
  EXPECT_EQ(engine_.stop_flags().size(), 5U);
  ASSERT_TRUE(wait_until([&] { return fakes_.started().size() == 4; }));
  // Supervisors run on their own threads, so only the set is certain.
  auto started = fakes_.started();
  std::ranges::sort(started);
  // Sorted first, because the start order across supervisor threads varies.
  EXPECT_EQ(started, (std::vector<std::string>{"antigravity", "claude", "grok", "windsurf"}));
  EXPECT_TRUE(log_.contains(" INFO belvik_lib::detection: Detection engine started"));
  engine_.stop();
}

TEST_F(DetectionEngineTest, WithEveryAgentOffOnlyTheKeeperHoldsAFlag) {
  *config_->lock() = settings::AppConfig{.agents = {false, false, false, false, false, false}};
  engine_.start(shell_, config_, player_);
  EXPECT_TRUE(engine_.running());
  EXPECT_EQ(engine_.stop_flags().size(), 1U);
  EXPECT_TRUE(log_.contains("Detection engine started"));
  // The keeper holds the channel open: the dispatcher (a holder of the shell) stays.
  std::this_thread::sleep_for(50ms);
  // Something besides the fixture still holds the shell while only the keeper runs.
  EXPECT_GT(shell_.use_count(), 1);
  engine_.stop();
  EXPECT_TRUE(wait_until([&] { return shell_.use_count() == 1; }, 2s));
}

TEST_F(DetectionEngineTest, StartWhileRunningAndStopWhileStoppedChangeNothing) {
  // Stopping an engine that never started logs nothing.
  engine_.stop();
  EXPECT_FALSE(log_.contains("Detection engine stopped"));
  engine_.start(shell_, config_, player_);
  const auto flags = engine_.stop_flags().size();
  engine_.start(shell_, config_, player_);
  // The second start adds no flags and, as counted below, writes no second "started" line.
  EXPECT_EQ(engine_.stop_flags().size(), flags);
  std::size_t started_lines = 0;
  for (const auto& line : log_.lines()) {
    started_lines += line.ends_with("Detection engine started") ? 1 : 0;
  }
  EXPECT_EQ(started_lines, 1U);
  // With the default config all six detectors start exactly once; a second start acting again
  // would push this past 6.
  ASSERT_TRUE(wait_until([&] { return fakes_.started().size() == 6; }));
  EXPECT_EQ(fakes_.started().size(), 6U);
  engine_.stop();
}

TEST_F(DetectionEngineTest, StopReachesEveryDetectorAndTheDispatcherEndsWithTheLastWorker) {
  engine_.start(shell_, config_, player_);
  // All six workers must be live before the stop, so the stop really has six workers to reach.
  ASSERT_TRUE(wait_until([&] { return fakes_.live_workers() == 6; }));
  engine_.stop();
  EXPECT_FALSE(engine_.running());
  // Stop empties the engine's own list of flags at once, while the detectors themselves see theirs
  // set a little later.
  EXPECT_TRUE(engine_.stop_flags().empty());
  EXPECT_TRUE(log_.contains("Detection engine stopped"));
  // Stop slept 300 ms; each supervisor passes its flag on within about 250 ms.
  EXPECT_TRUE(wait_until([&] { return fakes_.every_detector_flag_set(); }, 1s));
  EXPECT_TRUE(wait_until([&] { return fakes_.live_workers() == 0; }, 2s));
  // The dispatcher lets go of the shell once the last worker has ended.
  EXPECT_TRUE(wait_until([&] { return shell_.use_count() == 1; }, 2s));
}

TEST_F(DetectionEngineTest, EventsPassTheDispatcherAndARestartForgetsTheCooldown) {
  *config_->lock() = settings::AppConfig{.agents = {true, false, false, false, false, false}};
  engine_.start(shell_, config_, player_);
  fakes_.post_event();
  ASSERT_TRUE(wait_until([&] { return agent_events() == 1; }));
  EXPECT_EQ(shell_->emitted()[0].payload_json, R"({"type":"finished","agent":"claude","session_id":"s1"})");
  // The dispatcher logs just after it emits.
  EXPECT_TRUE(wait_until([&] { return log_.contains(" INFO belvik_lib::detection: Agent finished task: claude"); }));
  // No sounds in the folder: the player says so, and the dispatcher goes on.
  EXPECT_EQ(player_->lock()->last_error(), "No sounds found in " + (home_.path() / "no-sounds").string());

  fakes_.post_event();  // inside the 10 s cooldown
  // About ten worker cycles: enough for the second post to be emitted by the fake and refused by
  // the dispatcher.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(agent_events(), 1U);
  EXPECT_TRUE(wait_until([&] {
    return log_.contains("DEBUG belvik_lib::detection: Event from \"claude\" refused: within the cooldown");
  }));

  engine_.stop();
  // After a restart the third post is emitted, though it comes well within 10 s of the first. The
  // new run keeps no memory of the old cooldown.
  engine_.start(shell_, config_, player_);
  fakes_.post_event();
  EXPECT_TRUE(wait_until([&] { return agent_events() == 2; }));
  engine_.stop();
}

TEST_F(DetectionEngineTest, DisabledDropsEventsWithoutTouchingTheCooldown) {
  *config_->lock() = settings::AppConfig{.agents = {true, false, false, false, false, false}};
  engine_.start(shell_, config_, player_);
  // Switched off after start, so the switch is read as each event arrives, not only at start.
  config_->lock()->enabled = false;
  fakes_.post_event();
  // Only the claude worker is running.
  ASSERT_TRUE(wait_until([&] { return fakes_.live_workers() == 1; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(agent_events(), 0U);
  EXPECT_TRUE(wait_until([&] {
    return log_.contains("DEBUG belvik_lib::detection: Event from \"claude\" refused: detection is switched off");
  }));
  config_->lock()->enabled = true;
  // The refused event did not open a cooldown, so this one goes straight through.
  fakes_.post_event();
  EXPECT_TRUE(wait_until([&] { return agent_events() == 1; }));
  engine_.stop();
}

}  // namespace
}  // namespace quorvel::detection
