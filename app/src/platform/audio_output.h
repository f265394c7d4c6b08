#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>

#include "platform/audio_format.h"

namespace quorvel::platform {

// One started output stream on a sound device, used by one thread for one sound.
// Destroying it closes the stream; several may be open at once and play mixed.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // The device's own format, which every written frame must have.
  virtual AudioFormat format() const = 0;
  // Blocks until the frames are queued on the device.
  virtual std::expected<void, std::string> write(std::span<const float> interleaved) = 0;
  // Blocks until everything written has been heard, then stops the stream.
  virtual std::expected<void, std::string> drain() = 0;
};

// The default output device, else, when it exists but cannot be opened or
// started, the first other output device that can; the error is the default
// device's. With no default output device at all the error is "NoDevice".
std::expected<std::unique_ptr<AudioOutput>, std::string> open_audio_output();

}  // namespace quorvel::platform
