// test-labels: audio
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "sound/player.h"
#include "sound/sounds_dir.h"
#include "support/audio_recorder.h"
#include "support/log_capture.h"
#include "support/sound_fixtures.h"
#include "support/temp_home.h"
#include "support/wait.h"
#include "util/quoted.h"

namespace quorvel::sound {
namespace {

namespace fs = std::filesystem;
using testing::AudioRecorder;
using testing::make_tone;
using testing::Recording;
using testing::TempDir;
using testing::Tone;

using namespace std::chrono_literals;

// Above sox's dither, far below any tone the tests play.
constexpr float kSilence = 0.02f;

// The sound is heard until it falls below `threshold`.
Recording play_and_record(const fs::path& file, float volume, float threshold = kSilence) {
  // The recorder starts before the play so the onset is caught. A failed play is printed but still
  // recorded, and the recording ends once the level stays below threshold.
  AudioRecorder recorder;
  const auto played = play_sound_file(file, volume);
  EXPECT_TRUE(played) << played.error();
  return recorder.stop_after_sound(threshold);
}

// Plays through the player's own detached thread and waits for it to end: a
// success empties the text that a play from an empty folder left first.
void play_and_wait(SoundPlayer& player, float volume) {
  // The real folder is kept so it can be put back after the failing play.
  const fs::path sounds = player.sounds_dir();
  const TempDir empty;
  // A play from an empty folder sets last_error first, so the wait below can only end after the
  // second play has finished without error, not at once.
  player.set_sounds_dir(empty.path());
  player.play(SoundCategory::Finished, volume);
  ASSERT_TRUE(player.last_error().has_value());
  player.set_sounds_dir(sounds);
  player.play(SoundCategory::Finished, volume);
  ASSERT_TRUE(testing::wait_until([&] { return !player.last_error().has_value(); })) << *player.last_error();
}

// Gain clamps to [0, 1]: volume 0.5 gives a peak of 0.8 x 0.5 = 0.4, 1.7 is held to 1.0 and gives
// 0.8, and -0.2 is held to 0 and gives silence.
TEST(SoundPlayback, TheVolumeIsALinearGainLimitedToZeroToOne) {
  TempDir dir;
  make_tone(dir.path() / "finished" / "tone.wav", {.seconds = 0.5, .amplitude = 0.8});
  SoundPlayer player(dir.path());
  const struct {
    float volume;
    float peak;
  } cases[] = {{1.0f, 0.8f}, {0.5f, 0.4f}, {1.7f, 0.8f}, {-0.2f, 0.0f}};
  for (const auto& c : cases) {
    AudioRecorder recorder;
    play_and_wait(player, c.volume);
    // A silent play has long been written out: nothing comes in the next 300 ms either.
    const Recording heard = c.peak > 0 ? recorder.stop_after_sound(kSilence) : recorder.stop_after(300ms);
    EXPECT_NEAR(heard.peak(), c.peak, 0.02) << "volume " << c.volume;
    if (c.peak > 0) {
      EXPECT_NEAR(heard.sounding_seconds(kSilence), 0.5, 0.03) << "volume " << c.volume;
    }
  }
}

// song.wav holds mp3 data, so the decoder must sniff the content rather than trust the extension;
// the 48000 and 22050 Hz rows must still sound for 0.6 s.
TEST(SoundPlayback, TheFormatComesFromTheContentAndEveryRatePlaysInTime) {
  TempDir dir;
  const struct {
    const char* name;
    Tone tone;
    double peak_tolerance;
  } cases[] = {
      {"song.wav", {.seconds = 0.6, .amplitude = 0.5, .type = "mp3"}, 0.05},
      {"tone.ogg", {.seconds = 0.6, .amplitude = 0.5}, 0.05},
      {"tone.flac", {.seconds = 0.6, .amplitude = 0.5}, 0.02},
      {"fast.wav", {.seconds = 0.6, .amplitude = 0.5, .sample_rate = 48000}, 0.02},
      {"slow.mp3", {.seconds = 0.6, .amplitude = 0.5, .sample_rate = 22050}, 0.05},
  };
  for (const auto& c : cases) {
    const fs::path file = dir.path() / c.name;
    make_tone(file, c.tone);
    const Recording heard = play_and_record(file, 1.0f);
    EXPECT_NEAR(heard.peak(), 0.5, c.peak_tolerance) << c.name;
    EXPECT_NEAR(heard.sounding_seconds(kSilence), 0.6, 0.04) << c.name;
  }
}

TEST(SoundPlayback, OverlappingSoundsEachPlayToTheEnd) {
  TempDir dir;
  // Unrelated pitches: the energy of both together is the sum of their own.
  make_tone(dir.path() / "low.wav", {.seconds = 0.6, .frequency = 440, .amplitude = 0.4});
  make_tone(dir.path() / "high.wav", {.seconds = 0.6, .frequency = 660, .amplitude = 0.4});
  // A sine of amplitude A lasting t seconds carries A²/2·t, so each tone carries 0.4²/2 x 0.6 =
  // 0.048, and the two together 0.096 within 10% of one tone.
  const double each = 0.4 * 0.4 / 2 * 0.6;

  AudioRecorder recorder;
  std::vector<SharedLastError> outcomes;
  for (const char* name : {"low.wav", "high.wav"}) {
    // Each outcome starts as "pending", so its wait ends only after that play thread has cleared
    // it.
    outcomes.push_back(util::make_shared_guarded<std::optional<std::string>>("pending"));
    spawn_play_thread(outcomes.back(), dir.path() / name, 1.0f);
  }
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(testing::wait_until([&] { return !outcome->lock()->has_value(); })) << **outcome->lock();
  }
  const Recording heard = recorder.stop_after_sound(kSilence);
  EXPECT_NEAR(heard.energy(), 2 * each, 0.1 * each);
  // A peak above 0.45 exceeds either tone's 0.4, which only happens where both sound at once; less
  // than 0.9 s in all rules out playing one after the other (1.2 s).
  EXPECT_GT(heard.peak(), 0.45f);  // both at once somewhere
  EXPECT_LT(heard.sounding_seconds(kSilence), 0.9);
}

TEST(SoundPlayback, EveryFailureIsRecordedAndLoggedAndTheNextSoundStillPlays) {
  const testing::LogCapture log;
  TempDir dir;
  const fs::path good = dir.path() / "good.wav";
  make_tone(good, {.seconds = 0.2});
  make_tone(dir.path() / "full.flac", {.seconds = 0.2});
  make_tone(dir.path() / "aiff.wav", {.seconds = 0.2, .type = "aiff"});
  // A fixed seed gives the same noise bytes on every run.
  std::mt19937 bytes_from(7);
  std::string noise(4096, '\0');
  for (char& byte : noise) {
    byte = static_cast<char>(bytes_from());
  }
  // The first 30 bytes of a real FLAC file: a valid start cut short, so the failure is the
  // decoder's own message.
  const std::string flac_start = [&] {
    std::ifstream in(dir.path() / "full.flac", std::ios::binary);
    std::string start(30, '\0');
    in.read(start.data(), 30);
    return start;
  }();
  using namespace std::string_literals;
  // How an MPEG-4 audio file begins: its "ftyp" box naming the M4A brand.
  const std::string m4a_start = "\0\0\0\x18"s + "ftypM4A \0\0\x02\0"s + "M4A mp42"s;
  const std::string forging_name = std::string(testing::kForgingName) + ".wav";
  const struct {
    const char* name;
    std::optional<std::string> content;  // none: the file stays as it is, or missing
    const char* stage;
    std::string message;  // empty: the decoder's own
  } cases[] = {
      {"noise.wav", noise, "decode", "Unrecognized format"},
      {"empty.wav", "", "decode", "Unrecognized format"},
      {"voice.m4a", m4a_start, "decode", "Unrecognized format"},
      {"aiff.wav", std::nullopt, "decode", "Unrecognized format"},
      {"cut.flac", flac_start, "decode", ""},
      {"cut.wav", "RIFF\x24\0\0\0WAVEfmt "s, "decode", ""},
      {"gone.ogg", std::nullopt, "open", "No such file or directory"},
      {forging_name.c_str(), noise, "decode", "Unrecognized format"},  // the log shows it escaped
  };
  for (const auto& c : cases) {
    const fs::path file = dir.path() / c.name;
    if (c.content) {
      testing::write_bytes(file, *c.content);
    }
    const auto last_error = util::make_shared_guarded<std::optional<std::string>>();
    // The worker runs on this thread, so last_error is set by the time it returns.
    play_sound_worker({file, 1.0f, last_error});
    const std::optional<std::string> recorded = *last_error->lock();
    ASSERT_TRUE(recorded.has_value()) << c.name;
    // Each recorded error has the form "stage path: message", where stage is "open" or "decode".
    const std::string prefix = std::string(c.stage) + " " + file.string() + ": ";
    EXPECT_TRUE(recorded->starts_with(prefix)) << *recorded;
    EXPECT_GT(recorded->size(), prefix.size()) << *recorded;
    if (!c.message.empty()) {
      EXPECT_EQ(*recorded, prefix + c.message);
    }
    // The log line carries the path and the error in quoted form.
    EXPECT_TRUE(log.contains("ERROR belvik_lib::sound::player: Playback failed for " + util::quoted_path(file) + ": " +
                             util::quoted(*recorded)));

    // The same last_error is reused, and a good play must reset it to nullopt after each failure.
    play_sound_worker({good, 1.0f, last_error});
    EXPECT_EQ(*last_error->lock(), std::nullopt) << "after " << c.name;
  }
  // No log line may hold a raw control byte, including the one for the file named from
  // kForgingName.
  EXPECT_TRUE(std::ranges::none_of(log.lines(), testing::holds_control_byte));
}

// All three files fail to decode, each with its own path in the error, so the set of errors seen
// tells which files were picked. Rounds stop at 100 or once all three have been seen.
TEST(SoundPlayback, TheChoiceReachesEveryFileOfTheList) {
  TempDir dir;
  std::set<std::string> failures;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    testing::write_bytes(dir.path() / "finished" / name, "not a sound");
    failures.insert("decode " + (dir.path() / "finished" / name).string() + ": Unrecognized format");
  }
  SoundPlayer player(dir.path());
  const TempDir empty;
  std::set<std::string> seen;
  for (int round = 0; round < 100 && seen.size() < failures.size(); ++round) {
    // Playing from the empty folder first leaves an error that does not start with "decode ", so
    // the wait cannot be satisfied by the previous round's error.
    player.set_sounds_dir(empty.path());
    player.play(SoundCategory::Finished, 1.0f);
    player.set_sounds_dir(dir.path());
    player.play(SoundCategory::Finished, 1.0f);
    ASSERT_TRUE(testing::wait_until([&] { return player.last_error()->starts_with("decode "); }));
    seen.insert(*player.last_error());
  }
  EXPECT_EQ(seen, failures);
}

TEST(SoundPlayback, TheDefaultPackPlaysAtItsLengthAndLevel) {
  const fs::path pack = fs::path(QUORVEL_SOURCE_DIR) / "sounds";
  ASSERT_TRUE(has_sound_files(pack));
  const SoundPlayer player(pack);
  for (const auto category : {SoundCategory::Finished, SoundCategory::Permission}) {
    const auto files = player.list_files(category);
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
      const Recording own = testing::decode_file(file);
      // The threshold is 2% of the played peak (0.8 x own peak); the file's own length is measured
      // at threshold / 0.8, the same relative level before the gain.
      const float threshold = 0.02f * 0.8f * own.peak();
      const Recording heard = play_and_record(file, 0.8f, threshold);
      EXPECT_NEAR(heard.peak(), 0.8 * own.peak(), 0.03) << file;
      // A loaded machine may let the stream run dry for a moment, which
      // stretches what is heard by up to a hundred milliseconds.
      EXPECT_NEAR(heard.sounding_seconds(threshold), own.sounding_seconds(threshold / 0.8f), 0.1) << file;
    }
  }
}

}  // namespace
}  // namespace quorvel::sound
