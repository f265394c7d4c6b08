#pragma once

#include <filesystem>
#include <string>

namespace quorvel::testing {

struct Tone {
  double seconds = 0.5;
  double frequency = 440.0;
  double amplitude = 0.5;
  int sample_rate = 44100;
  std::string type = {};  // sox's file type, e.g. "mp3"; empty: from the file name
};

// A sine tone written with sox; the folder is made when missing.
void make_tone(const std::filesystem::path& path, const Tone& tone);

// A file holding exactly `bytes`, in a folder made when missing.
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace quorvel::testing
