/*
 * Builds the path that turns decoded audio into output samples. create makes a rate converter only
 * when the two sample rates differ. play reads chunks from the decoder, passes them through that
 * converter when there is one, then lets shape spread the channels and apply the volume before
 * each write. The three buffers are reused by every chunk and every call, so one feed runs one
 * play at a time. A zero-frame read ends the stream: the converter is flushed, the rest is
 * written, and the output is drained.
 */
#include "sound/output_feed.h"

namespace quorvel::sound {
namespace {

// Frames per decoder read; decoded_ holds this many frames of every source channel, e.g. 8192
// floats for stereo.
constexpr std::size_t kChunkFrames = 4096;

}  // namespace

std::expected<OutputFeed, std::string> OutputFeed::create(platform::AudioFormat source, platform::AudioFormat output,
                                                          float volume) {
  std::unique_ptr<platform::SampleRateConverter> converter;
  // With equal rates converter_ stays null, so play passes the decoded samples straight to shape.
  if (source.sample_rate != output.sample_rate) {
    auto made = platform::make_sample_rate_converter(source.channels, source.sample_rate, output.sample_rate);
    if (!made) {
      return std::unexpected(made.error());
    }
    converter = std::move(*made);
  }
  return OutputFeed(source, output, volume, std::move(converter));
}

OutputFeed::OutputFeed(platform::AudioFormat source, platform::AudioFormat output, float volume,
                       std::unique_ptr<platform::SampleRateConverter> converter)
    : source_(source),
      output_(output),
      volume_(volume),
      converter_(std::move(converter)),
      decoded_(kChunkFrames * static_cast<std::size_t>(source.channels)) {}

std::expected<void, std::string> OutputFeed::play(platform::AudioDecoder& decoder, platform::AudioOutput& output) {
  const auto source_channels = static_cast<std::size_t>(source_.channels);
  while (true) {
    // The count is taken as frames, so the valid samples are frames times the source channels;
    // zero is treated as the end of the sound.
    const std::size_t frames = decoder.read(decoded_);
    const bool last = frames == 0;
    std::span<const float> samples(decoded_.data(), frames * source_channels);
    if (converter_) {
      // Cleared each pass so samples only ever holds this chunk's converted output.
      converted_.clear();
      // On the last pass the converter gets an empty span with last set, so it can emit what it
      // still holds; an error returns at once without draining.
      if (auto converted = converter_->convert(samples, last, converted_); !converted) {
        return converted;
      }
      samples = converted_;
    }
    // A converter may yield nothing for a chunk, and the final pass brings no decoded samples, so
    // an empty span skips the write.
    if (!samples.empty()) {
      shape(samples);
      if (auto written = output.write(shaped_); !written) {
        return written;
      }
    }
    if (last) {
      // Drain is awaited only once, after the end, so play blocks until everything written has
      // been played.
      return output.drain();
    }
  }
}

// Fewer source channels are repeated across the output's; more are cut to its first ones.
void OutputFeed::shape(std::span<const float> source_samples) {
  const auto in = static_cast<std::size_t>(source_.channels);
  const auto out = static_cast<std::size_t>(output_.channels);
  // A trailing partial frame would be dropped by the integer division.
  const std::size_t frames = source_samples.size() / in;
  shaped_.resize(frames * out);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::size_t channel = 0; channel < out; ++channel) {
      // channel % in picks the source channel: with 2 in and 3 out, output channel 2 reads source
      // channel 0.
      shaped_[frame * out + channel] = source_samples[frame * in + channel % in] * volume_;
    }
  }
}

}  // namespace quorvel::sound
