#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quorvel::platform {

// Streams interleaved frames from one sample rate to another.
class SampleRateConverter {
 public:
  virtual ~SampleRateConverter() = default;

  // Appends the converted frames of `input` to `output`; `last` flushes what the converter still holds.
  virtual std::expected<void, std::string> convert(std::span<const float> input, bool last,
                                                   std::vector<float>& output) = 0;
};

std::expected<std::unique_ptr<SampleRateConverter>, std::string> make_sample_rate_converter(int channels, int from_rate,
                                                                                            int to_rate);

}  // namespace quorvel::platform
