#pragma once

namespace quorvel::platform {

// Interleaved 32-bit float frames: `channels` samples per frame, `sample_rate` frames a second.
struct AudioFormat {
  int sample_rate = 0;
  int channels = 0;
};

}  // namespace quorvel::platform
