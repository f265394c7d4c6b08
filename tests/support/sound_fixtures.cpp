/*
 * Writes sound and raw files for tests, making parent folders first; tones come from sox run as a
 * child program.
 */
#include "support/sound_fixtures.h"

#include <fstream>

#include "support/program.h"

namespace quorvel::testing {

void make_tone(const std::filesystem::path& path, const Tone& tone) {
  std::filesystem::create_directories(path.parent_path());
  // With the defaults this becomes sox -n -r 44100 -c 1 <path> synth 0.500000 sine 440.000000 vol
  // 0.500000, because to_string prints six decimals. The -t pair lands just before the path.
  std::vector<std::string> arguments = {"sox", "-n", "-r", std::to_string(tone.sample_rate), "-c", "1"};
  if (!tone.type.empty()) {
    arguments.insert(arguments.end(), {"-t", tone.type});
  }
  arguments.insert(arguments.end(), {path.string(), "synth", std::to_string(tone.seconds), "sine",
                                     std::to_string(tone.frequency), "vol", std::to_string(tone.amplitude)});
  run_program(arguments);
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // Binary mode writes the bytes as given, and an existing file is truncated.
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace quorvel::testing
