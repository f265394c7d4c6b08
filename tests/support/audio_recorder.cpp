/*
 * Records the test sink's monitor through a parec child that writes raw mono float32 samples to a
 * temporary file, and reads samples back from that file. The constructor waits for warm-up and
 * marks start_bytes_; stop_after_sound and stop_after poll the file's size, end the child, then
 * so_far reads everything past start_bytes_. Recording measures peak, loud span and energy;
 * decode_file fills one from an audio file.
 */
#include "support/audio_recorder.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/audio_decoder.h"
#include "support/program.h"
#include "support/wait.h"

namespace quorvel::testing {
namespace {

// One second of the mono stream: kSampleRate samples of sizeof(float) bytes each.
constexpr std::uintmax_t kBytesPerSecond = AudioRecorder::kSampleRate * sizeof(float);

std::string test_sink() {
  // Throws when the variable is unset or empty.
  const char* sink = std::getenv("QUORVEL_TEST_SINK");
  if (sink == nullptr || *sink == '\0') {
    throw std::runtime_error("QUORVEL_TEST_SINK is unset: run the test through scripts/with-test-env");
  }
  return sink;
}

}  // namespace

float Recording::peak() const {
  float peak = 0.0f;
  for (const float sample : samples) {
    peak = std::max(peak, std::abs(sample));
  }
  return peak;
}

double Recording::sounding_seconds(float threshold) const {
  const auto loud = [&](float sample) { return std::abs(sample) >= threshold; };
  const auto first = std::ranges::find_if(samples, loud);
  if (first == samples.end()) {
    return 0.0;
  }
  // base() of the reverse iterator points one past the last loud sample; e.g. loud samples at 100
  // and 299 at rate 100 give (300 - 100) / 100 = 2.0 seconds.
  const auto last = std::ranges::find_if(samples.rbegin(), samples.rend(), loud).base();
  return static_cast<double>(last - first) / sample_rate;
}

double Recording::energy() const {
  double sum = 0.0;
  for (const float sample : samples) {
    sum += static_cast<double>(sample) * sample;
  }
  // Sum of squared samples divided by the rate, so it scales with duration in seconds.
  return sum / sample_rate;
}

AudioRecorder::AudioRecorder() : file_(folder_.path() / "monitor.raw") {
  const std::string device = test_sink() + ".monitor";
  const std::string rate = "--rate=" + std::to_string(kSampleRate);
  const std::vector<std::string> arguments = {
      "parec", "-d", device, "--raw", "--format=float32le", "--channels=1", rate, "--latency-msec=10", file_.string()};
  pid_ = spawn_program(arguments);
  // An idle null sink answers with a long latency at first; once 100 ms of
  // sound have come in at the low latency asked for, what plays next is timely.
  if (!wait_until([&] { return recorded_bytes() >= kBytesPerSecond / 10; })) {
    // A throwing constructor never reaches the destructor, so the child must be ended here.
    end_process();
    throw std::runtime_error("parec records nothing from " + device);
  }
  // Bytes before this mark are warm-up and are skipped by every later read.
  start_bytes_ = recorded_bytes();
}

AudioRecorder::~AudioRecorder() { end_process(); }

std::uintmax_t AudioRecorder::recorded_bytes() const {
  std::error_code error;
  const auto size = std::filesystem::file_size(file_, error);
  // Zero while the file does not exist yet or its size cannot be read.
  return error ? 0 : size;
}

void AudioRecorder::end_process() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    // Resetting the pid makes later calls, such as the destructor after a stop, do nothing.
    pid_ = -1;
  }
}

Recording AudioRecorder::stop_after_sound(float threshold, std::chrono::milliseconds quiet,
                                          std::chrono::milliseconds deadline) {
  // The quiet span in samples, e.g. 200 ms at 48000 Hz gives 9600.
  const auto quiet_samples = static_cast<std::size_t>(quiet.count()) * kSampleRate / 1000;
  std::ifstream in(file_, std::ios::binary);
  std::vector<float> fresh;
  std::size_t looked_at = 0;  // samples since start
  std::optional<std::size_t> last_loud;
  const auto sound_then_quiet = [&] {
    // max keeps the subtraction from wrapping when the size reads as zero.
    const std::size_t on_file = (std::max(recorded_bytes(), start_bytes_) - start_bytes_) / sizeof(float);
    if (on_file > looked_at) {
      fresh.resize(on_file - looked_at);
      in.seekg(static_cast<std::streamoff>(start_bytes_ + looked_at * sizeof(float)));
      in.read(reinterpret_cast<char*>(fresh.data()), static_cast<std::streamsize>(fresh.size() * sizeof(float)));
      const auto got = static_cast<std::size_t>(in.gcount()) / sizeof(float);
      // A short read sets eof; clearing it lets the next poll seek and read again.
      in.clear();
      for (std::size_t i = 0; i < got; ++i) {
        if (std::abs(fresh[i]) >= threshold) {
          last_loud = looked_at + i;
        }
      }
      looked_at += got;
    }
    // E.g. last loud at 1000 with quiet_samples 480 finishes once looked_at reaches 1481.
    return last_loud && looked_at - *last_loud > quiet_samples;
  };
  // The result is ignored: at the deadline the child is ended anyway and whatever was recorded is
  // returned.
  wait_until(sound_then_quiet, deadline);
  end_process();
  return so_far();
}

Recording AudioRecorder::stop_after(std::chrono::milliseconds span) {
  // The target counts from the current size, not from start_bytes_; e.g. 250 ms adds
  // kBytesPerSecond / 4 bytes.
  const auto wanted = recorded_bytes() + kBytesPerSecond * static_cast<std::uintmax_t>(span.count()) / 1000;
  if (!wait_until([&] { return recorded_bytes() >= wanted; })) {
    throw std::runtime_error("parec stopped recording");
  }
  end_process();
  return so_far();
}

Recording AudioRecorder::so_far() const {
  std::ifstream in(file_, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(start_bytes_));
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Recording recording;
  recording.sample_rate = kSampleRate;
  // A trailing partial sample is dropped by the division.
  recording.samples.resize(bytes.size() / sizeof(float));
  std::memcpy(recording.samples.data(), bytes.data(), recording.samples.size() * sizeof(float));
  return recording;
}

// Keeps only the first channel of each interleaved frame and throws when the decoder cannot open
// the file.
Recording decode_file(const std::filesystem::path& path) {
  auto decoder = platform::open_audio_decoder(path);
  if (!decoder) {
    throw std::runtime_error("cannot decode " + path.string() + ": " + decoder.error().message);
  }
  const auto format = (*decoder)->format();
  const auto channels = static_cast<std::size_t>(format.channels);
  Recording recording;
  recording.sample_rate = format.sample_rate;
  std::vector<float> chunk(4096 * channels);
  // The loop ends when read returns zero frames.
  while (const std::size_t frames = (*decoder)->read(chunk)) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
      recording.samples.push_back(chunk[frame * channels]);
    }
  }
  return recording;
}

}  // namespace quorvel::testing
