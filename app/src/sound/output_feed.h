#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_decoder.h"
#include "platform/audio_output.h"
#include "platform/sample_rate_converter.h"

namespace quorvel::sound {

// Carries a decoded sound to an output: its rate converted to the output's,
// its channels mapped onto the output's, every sample scaled by the volume.
class OutputFeed {
 public:
  static std::expected<OutputFeed, std::string> create(platform::AudioFormat source, platform::AudioFormat output,
                                                       float volume);

  // Feeds everything the decoder yields, then blocks until it has been heard.
  std::expected<void, std::string> play(platform::AudioDecoder& decoder, platform::AudioOutput& output);

 private:
  OutputFeed(platform::AudioFormat source, platform::AudioFormat output, float volume,
             std::unique_ptr<platform::SampleRateConverter> converter);

  void shape(std::span<const float> source_samples);

  platform::AudioFormat source_;
  platform::AudioFormat output_;
  float volume_;
  std::unique_ptr<platform::SampleRateConverter> converter_;  // none when the rates agree
  std::vector<float> decoded_;
  std::vector<float> converted_;
  std::vector<float> shaped_;
};

}  // namespace quorvel::sound
