#include <gtest/gtest.h>

#include <cstdlib>
#include <expected>
#include <string>

#include "sound/playback.h"
#include "support/log_capture.h"
#include "support/sound_fixtures.h"
#include "support/temp_home.h"

namespace quorvel::sound {
namespace {

// Every test runs in a process of its own, so the sound system it sees is set
// here before anything opens it: the system's ALSA configuration, then the
// test's own additions, and the given pulse server or none.
void use_sound_system(const testing::TempDir& dir, const std::string& alsa_additions, const char* pulse_server) {
  const auto file = dir.path() / "asound.conf";
  testing::write_bytes(file, alsa_additions);
  setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + file.string()).c_str(), 1);
  pulse_server != nullptr ? setenv("PULSE_SERVER", pulse_server, 1) : unsetenv("PULSE_SERVER");
}

void expect_no_device(const testing::TempDir& dir) {
  const testing::LogCapture log;
  const auto sound = dir.path() / "tone.wav";
  testing::make_tone(sound, {.seconds = 0.1});
  const auto last_error = util::make_shared_guarded<std::optional<std::string>>();
  play_sound_worker({sound, 1.0f, last_error});
  EXPECT_EQ(*last_error->lock(), "audio device: NoDevice");
  EXPECT_TRUE(log.contains("ERROR belvik_lib::sound::player: Playback failed for \"" + sound.string() +
                           "\": \"audio device: NoDevice\""));
  // The device comes first: a file that is not there fails the same way.
  EXPECT_EQ(play_sound_file(dir.path() / "missing.wav", 1.0f), std::unexpected("audio device: NoDevice"));
}

TEST(NoSoundDevice, WithoutASoundServerThereIsNoDevice) {
  const testing::TempDir dir;
  use_sound_system(dir, "", nullptr);
  expect_no_device(dir);
}

TEST(NoSoundDevice, ADefaultDeviceWhoseServerIsGoneIsNoDevice) {
  const testing::TempDir dir;
  use_sound_system(dir, "pcm.!default { type pulse }\nctl.!default { type pulse }\n",
                   ("unix:" + (dir.path() / "gone").string()).c_str());
  expect_no_device(dir);
}

// The device list is kept from one sound to the next and read again when it
// lets a sound down: a server that comes is heard, one that goes is no device.
TEST(NoSoundDevice, TheDeviceListIsReadAgainWhenItLetsASoundDown) {
  const char* test_server = std::getenv("PULSE_SERVER");
  ASSERT_NE(test_server, nullptr) << "runs beside the test sound server";
  const std::string present = test_server;
  const testing::TempDir dir;
  const std::string gone = "unix:" + (dir.path() / "gone").string();
  use_sound_system(dir, "pcm.!default { type pulse }\nctl.!default { type pulse }\n", gone.c_str());
  const auto sound = dir.path() / "tone.wav";
  // Silent: the server's sink is shared with the tests that record it.
  testing::make_tone(sound, {.seconds = 0.05, .amplitude = 0.0});
  const std::expected<void, std::string> played;
  for (int round = 0; round < 2; ++round) {
    setenv("PULSE_SERVER", gone.c_str(), 1);
    EXPECT_EQ(play_sound_file(sound, 1.0f), std::unexpected("audio device: NoDevice")) << round;
    setenv("PULSE_SERVER", present.c_str(), 1);
    EXPECT_EQ(play_sound_file(sound, 1.0f), played) << round;
  }
}

}  // namespace
}  // namespace quorvel::sound
