#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/audio_format.h"

namespace quorvel::platform {

// Reads a sound file's samples in order, as interleaved floats in -1..1.
class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;

  virtual AudioFormat format() const = 0;
  // Fills whole frames from the start of `interleaved`; returns how many frames, 0 at the end.
  virtual std::size_t read(std::span<float> interleaved) = 0;
};

struct AudioFileError {
  enum class Stage {
    Open,    // the file cannot be opened: the system's message
    Decode,  // the content is no WAV, FLAC, Ogg Vorbis or MP3: "Unrecognized format" or the decoder's message
  };
  Stage stage;
  std::string message;
};

// The format comes from the content alone, never from the file's name.
std::expected<std::unique_ptr<AudioDecoder>, AudioFileError> open_audio_decoder(const std::filesystem::path& path);

}  // namespace quorvel::platform
