#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

#include "support/temp_home.h"

namespace quorvel::testing {

// Mono float samples with their rate, and the measures the sound tests take.
struct Recording {
  std::vector<float> samples;
  int sample_rate = 0;

  float peak() const;
  // Seconds from the first to the last sample whose magnitude reaches `threshold`; 0 when none does.
  double sounding_seconds(float threshold) const;
  // The sum of squared samples over the rate: overlapping unrelated sounds add up.
  double energy() const;
};

// Records what the test audio server's null sink plays (the sink named by
// QUORVEL_TEST_SINK), from its monitor, with a low latency so that what was
// heard is on file soon after. Starts when built and returns once sound flows.
class AudioRecorder {
 public:
  static constexpr int kSampleRate = 44100;

  AudioRecorder();
  ~AudioRecorder();
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  // Waits until a further 300 ms are on file, so the end of a sound that has
  // just finished playing is in, then stops and returns everything since start.
  Recording stop();

  // Everything on file since start, while recording goes on.
  Recording so_far() const;

 private:
  std::uintmax_t recorded_bytes() const;
  void end_process();

  TempDir folder_;
  std::filesystem::path file_;
  pid_t pid_ = -1;
  std::uintmax_t start_bytes_ = 0;
};

// The file's samples through the program's own decoder, its first channel only.
Recording decode_file(const std::filesystem::path& path);

}  // namespace quorvel::testing
