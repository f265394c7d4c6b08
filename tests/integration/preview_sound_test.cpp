// test-labels: audio
#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "support/app_state_fixture.h"
#include "support/audio_recorder.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/sound_fixtures.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::commands {
namespace {

using nlohmann::json;

constexpr float kSilence = 0.02F;

// The sounds folder holds one permission sound and nothing else, so a preview
// that takes the finished category finds nothing and says so at once, and
// only a permission preview is heard.
class PreviewSoundTest : public testing::CommandTest {
 protected:
  PreviewSoundTest() {
    testing::make_tone(sounds_.path() / "permission" / "ask.wav", {.seconds = 0.3, .amplitude = 0.8});
    auto config = state_.config->lock();
    config->global_volume = 0.5F;
    config->finished_volume = 1.0F;
    config->permission_volume = 0.1F;
  }

  std::string preview(const json& args) {
    const auto answer = dispatch_command("preview_sound", args, state_, shell_);
    return answer && answer->has_value() ? **answer : "failed";
  }
};

TEST_F(PreviewSoundTest, EverythingButTheExactWordPermissionTakesFinished) {
  const std::string warning = " WARN belvik_lib: preview: \"No sounds found in " + sounds_.path().string() + "\"";
  const json finished_ones[] = {{{"category", "PERMISSION"}}, {{"category", "Permission"}}, {{"category", "finished"}},
                                {{"category", "other"}},      {{"category", nullptr}},      json::object()};
  std::size_t calls = 0;
  for (const auto& args : finished_ones) {
    EXPECT_EQ(preview(args), "null");
    EXPECT_EQ(log_.count(warning), ++calls) << args.dump();
  }
}

TEST_F(PreviewSoundTest, PermissionIsHeardAtTheFinishedVolume) {
  // An earlier failure stays the last error until a sound has played to its end.
  EXPECT_EQ(preview(json::object()), "null");
  testing::AudioRecorder recorder;
  EXPECT_EQ(preview({{"category", "permission"}}), "null");
  ASSERT_TRUE(testing::wait_until([&] { return !state_.player->lock()->last_error().has_value(); }))
      << *state_.player->lock()->last_error();
  const testing::Recording heard = recorder.stop_after_sound(kSilence);

  EXPECT_NEAR(heard.peak(), 0.4F, 0.04F);  // 0.8 x global 0.5 x finished 1.0
  EXPECT_NEAR(heard.sounding_seconds(kSilence), 0.3, 0.05);
}

}  // namespace
}  // namespace quorvel::commands
