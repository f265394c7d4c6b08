// test-labels: audio
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "detection/engine/engine.h"
#include "support/audio_recorder.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/sound_fixtures.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::detection {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

// Amplitude below which a recorded sample counts as quiet; it both ends a recording and bounds how
// long the tone is measured to have sounded.
constexpr float kSilence = 0.02F;

// Only "agent-event" emissions count, so anything else the shell records cannot push a total past
// the 1 the tests compare against.
std::size_t agent_events(const testing::RecordingShell& shell) {
  std::size_t count = 0;
  for (const auto& emitted : shell.emitted()) {
    count += emitted.event == "agent-event" ? 1 : 0;
  }
  return count;
}

// Writes until the shell has been told of an event: what a detector finds
// in a file before it has primed it is taken as old. The cooldown lets only
// the first event through.
bool write_until_reported(const std::function<void()>& write, const testing::RecordingShell& shell) {
  // At most 8 writes, each followed by up to 2.5 s of waiting, so about 20 s in all. The loop ends
  // at the first recorded event. The result is false both when nothing was reported and when a
  // second event slipped through.
  for (int attempt = 0; attempt < 8 && agent_events(shell) == 0; ++attempt) {
    write();
    wait_until([&] { return agent_events(shell) > 0; }, 2500ms);
  }
  return agent_events(shell) == 1;
}

// The whole road with the real Claude Code detector, the real player and the
// real audio server: an appended hook line is heard, shown and logged.
class DetectionEndToEnd : public ::testing::Test {
 protected:
  // A 0.3 s tone at half amplitude becomes the only "finished" sound, and a Stop line with session
  // "before" is in the hooks log before start, so it must never be reported.
  DetectionEndToEnd() {
    testing::make_tone(sounds_.path() / "finished" / "done.wav", {.seconds = 0.3, .amplitude = 0.5});
    testing::write_file(hooks_, "{\"hook_event_name\":\"Stop\",\"session_id\":\"before\"}\n");
    // Only the first of the six agent switches is on; the payload check below expects that slot to
    // report as "claude".
    config_->lock()->agents = {true, false, false, false, false, false};
    // Full volume, so the recorded peak should match the tone's 0.5 amplitude.
    config_->lock()->global_volume = 1.0F;
  }

  testing::TempHome home_;
  testing::TempDir sounds_;
  testing::LogCapture log_;
  // This is computed from home_, which is declared above it and so is already constructed; player_
  // likewise needs sounds_ first.
  std::filesystem::path hooks_ = home_.path() / ".claude" / "hooks.log";
  std::shared_ptr<testing::RecordingShell> shell_ = std::make_shared<testing::RecordingShell>();
  util::Shared<settings::AppConfig> config_ = util::make_shared_guarded<settings::AppConfig>();
  util::Shared<sound::SoundPlayer> player_ = util::make_shared_guarded<sound::SoundPlayer>(sounds_.path());
  util::Shared<DetectionEngine> engine_ = util::make_shared_guarded<DetectionEngine>();
};

TEST_F(DetectionEndToEnd, AStopHookLineIsHeardShownAndLogged) {
  engine_->lock()->start(shell_, config_, player_);
  testing::AudioRecorder recorder;
  ASSERT_TRUE(write_until_reported(
      [&] { testing::append_file(hooks_, "{\"hook_event_name\":\"Stop\",\"session_id\":\"abc\"}\n"); }, *shell_));
  // Records until the sound has come and fallen back under kSilence, then hands back the captured
  // samples.
  const testing::Recording heard = recorder.stop_after_sound(kSilence);
  engine_->lock()->stop();

  // A peak near 0.5 shows the tone played at full volume with no extra gain; about 0.3 s of sound
  // shows it played once.
  EXPECT_NEAR(heard.peak(), 0.5F, 0.05F);
  EXPECT_NEAR(heard.sounding_seconds(kSilence), 0.3, 0.05);
  // The first emission carries "abc" from the appended line, not "before" from the line present at
  // start.
  EXPECT_EQ(shell_->emitted().at(0).payload_json, R"({"type":"finished","agent":"claude","session_id":"abc"})");
  // Polled, because the log line can land after the shell already has the event.
  EXPECT_TRUE(wait_until([&] { return log_.contains(" INFO belvik_lib::detection: Agent finished task: claude"); }));
  EXPECT_EQ(agent_events(*shell_), 1U);
}

TEST_F(DetectionEndToEnd, ThreeLinesInsideTheCooldownPlayOnce) {
  engine_->lock()->start(shell_, config_, player_);
  testing::AudioRecorder recorder;
  ASSERT_TRUE(write_until_reported(
      [&] {
        for (const char* session : {"one", "two", "three"}) {
          testing::append_file(hooks_,
                               std::string("{\"hook_event_name\":\"Stop\",\"session_id\":\"") + session + "\"}\n");
          std::this_thread::sleep_for(50ms);  // separate reads, separate events
        }
      },
      *shell_));
  // A sound for the lines written 50 and 100 ms after the first would have
  // started long before a whole second of quiet after the first sound.
  const testing::Recording heard = recorder.stop_after_sound(kSilence, 1s);
  engine_->lock()->stop();

  // Three lines were written, but the cooldown turns the second and third into nothing the shell
  // sees.
  EXPECT_EQ(agent_events(*shell_), 1U);
  // One 0.3 s sound, not three overlapping or following ones.
  EXPECT_NEAR(heard.sounding_seconds(kSilence), 0.3, 0.05);
  EXPECT_NEAR(heard.peak(), 0.5F, 0.05F);
}

// Where each agent writes and a line it writes when a task ends.
struct AgentCase {
  const char* agent;
  const char* file;  // under the home
  const char* line;
};

// Lets gtest name the case by its agent word in failure messages instead of dumping the struct's
// bytes.
void PrintTo(const AgentCase& agent_case, std::ostream* out) { *out << agent_case.agent; }

class EachAgentEndToEnd : public ::testing::TestWithParam<AgentCase> {};

TEST_P(EachAgentEndToEnd, AFinishedTaskPlaysOneSound) {
  const AgentCase& agent = GetParam();
  testing::TempHome home;
  testing::TempDir sounds;
  const testing::LogCapture log;
  testing::make_tone(sounds.path() / "finished" / "done.wav", {.seconds = 0.3, .amplitude = 0.5});
  const auto file = home.path() / agent.file;
  testing::write_file(file, std::string(agent.line) + "\n");  // there before start: never reported

  auto shell = std::make_shared<testing::RecordingShell>();
  auto config = util::make_shared_guarded<settings::AppConfig>();
  // Full volume, as in the fixture, so the 0.5 peak check holds.
  config->lock()->global_volume = 1.0F;
  DetectionEngine engine;
  {
    // The braces scope the settings lock, so it is released before the player is made and the
    // engine is started with this config.
    auto settings = config->lock();
    settings->agents = {false, false, false, false, false, false};
    // Every switch starts off. The one belonging to the detector whose agent word matches the case
    // is set through the detector's member pointer, so the test needs no knowledge of which slot
    // is which.
    for (const auto& detector : standard_agent_detectors()) {
      if (detector.agent == agent.agent) {
        settings->agents.*detector.switched_on = true;
      }
    }
  }
  auto player = util::make_shared_guarded<sound::SoundPlayer>(sounds.path());
  engine.start(shell, config, player);

  testing::AudioRecorder recorder;
  // On failure the count of events is printed: 0 means never heard, 2 or more means the cooldown
  // let a repeat through.
  ASSERT_TRUE(write_until_reported([&] { testing::append_file(file, std::string(agent.line) + "\n"); }, *shell))
      << agent_events(*shell) << " events";
  const testing::Recording heard = recorder.stop_after_sound(kSilence);
  engine.stop();

  EXPECT_EQ(agent_events(*shell), 1U);
  // Only the agent field is checked, since each case's line carries a different session, or none.
  EXPECT_NE(shell->emitted().at(0).payload_json.find(std::string("\"agent\":\"") + agent.agent + "\""),
            std::string::npos);
  EXPECT_NEAR(heard.peak(), 0.5F, 0.05F);
  // A wider tolerance than the fixture tests' 0.05.
  EXPECT_NEAR(heard.sounding_seconds(kSilence), 0.3, 0.1);
  // The dispatcher logs just after it emits.
  EXPECT_TRUE(wait_until([&] { return log.contains(std::string("Agent finished task: ") + agent.agent); }));
}

// Each case's file path is relative to the temporary home. The last lambda names each instance by
// its agent word.
INSTANTIATE_TEST_SUITE_P(
    Agents, EachAgentEndToEnd,
    ::testing::Values(AgentCase{"claude", ".claude/projects/-home-dev-app/5b1c.jsonl",
                                R"({"hook_event_name":"Stop","session_id":"s"})"},
                      AgentCase{"codex", ".codex/sessions/2025/06/01/rollout-2025-06-01T10-00-00-5b1c.jsonl",
                                R"({"type":"turn.completed"})"},
                      AgentCase{"grok", ".grok/sessions/5b1c/events.jsonl", R"({"type":"turn_ended"})"},
                      AgentCase{"antigravity",
                                ".gemini/antigravity/brain/5b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e/.system_generated/logs/"
                                "transcript.jsonl",
                                R"({"type":"TASK_COMPLETED"})"},
                      AgentCase{"cursor", ".config/Cursor/logs/20250601T090000/window1/renderer.log",
                                "2025-06-01 10:00:00.000 [info] Finished generating response"},
                      AgentCase{"windsurf", ".config/Windsurf/logs/20250601T090000/window1/cascade.log",
                                "2025-06-01 10:00:00.000 [info] Cascade finished"}),
    [](const ::testing::TestParamInfo<AgentCase>& param_info) { return std::string(param_info.param.agent); });

}  // namespace
}  // namespace quorvel::detection
