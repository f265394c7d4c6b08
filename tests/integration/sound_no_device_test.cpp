#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
}  // namespace quorvel::sound
