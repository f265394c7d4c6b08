/*
 * Converts interleaved float audio from one sample rate to another using libsamplerate. The
 * factory turns the two rates into an output-to-input ratio, checks it, and wraps a fast sinc
 * converter state in a class that owns it. convert feeds the input to src_process in a loop,
 * growing output by a fixed room on each pass and trimming it to the frames produced. The state
 * keeps filter history between calls, so one stream's chunks must go through one converter in
 * order.
 */
#include <samplerate.h>

#include "platform/sample_rate_converter.h"

namespace quorvel::platform {
namespace {

class SamplerateConverter final : public SampleRateConverter {
 public:
  SamplerateConverter(SRC_STATE* state, int channels, double ratio)
      : state_(state), channels_(channels), ratio_(ratio) {}
  ~SamplerateConverter() override { src_delete(state_); }
  SamplerateConverter(const SamplerateConverter&) = delete;
  SamplerateConverter& operator=(const SamplerateConverter&) = delete;

  std::expected<void, std::string> convert(std::span<const float> input, bool last,
                                           std::vector<float>& output) override {
    const auto channels = static_cast<std::size_t>(channels_);
    // Integer division drops trailing samples that do not fill a whole frame: 7 samples in stereo
    // count as 3 frames.
    const std::size_t frames_in = input.size() / channels;
    // Room for the converted input plus what the filter still holds back.
    const auto room = static_cast<std::size_t>(static_cast<double>(frames_in) * ratio_) + 1024;
    SRC_DATA data{};
    data.data_in = input.data();
    data.input_frames = static_cast<long>(frames_in);
    data.src_ratio = ratio_;
    data.end_of_input = last ? 1 : 0;
    while (true) {
      const std::size_t start = output.size();
      // Example: 480 input frames at ratio 2.0 give a room of 960 + 1024 = 1984 frames, so 3968
      // floats are appended in stereo.
      output.resize(start + room * channels);
      data.data_out = output.data() + start;
      data.output_frames = static_cast<long>(room);
      if (const int error = src_process(state_, &data); error != 0) {
        // Only this pass's room is removed, so frames from earlier passes stay in output.
        output.resize(start);
        return std::unexpected(src_strerror(error));
      }
      output.resize(start + static_cast<std::size_t>(data.output_frames_gen) * channels);
      // The pointer counts floats, so the frames used are multiplied by the channel count.
      data.data_in += data.input_frames_used * channels_;
      data.input_frames -= data.input_frames_used;
      // Done when the input is used up and, at the end, the filter is empty.
      if (data.input_frames == 0 && (!last || data.output_frames_gen == 0)) {
        return {};
      }
    }
  }

 private:
  SRC_STATE* state_;
  int channels_;
  double ratio_;
};

}  // namespace

std::expected<std::unique_ptr<SampleRateConverter>, std::string> make_sample_rate_converter(int channels, int from_rate,
                                                                                            int to_rate) {
  // Example: 44100 Hz to 48000 Hz gives a ratio of about 1.088.
  const double ratio = static_cast<double>(to_rate) / static_cast<double>(from_rate);
  if (src_is_valid_ratio(ratio) == 0) {
    return std::unexpected("cannot convert " + std::to_string(from_rate) + " Hz to " + std::to_string(to_rate) + " Hz");
  }
  int error = 0;
  SRC_STATE* state = src_new(SRC_SINC_FASTEST, channels, &error);
  if (state == nullptr) {
    return std::unexpected(src_strerror(error));
  }
  return std::make_unique<SamplerateConverter>(state, channels, ratio);
}

}  // namespace quorvel::platform
