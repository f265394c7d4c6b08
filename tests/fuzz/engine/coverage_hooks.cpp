// The coverage hooks GCC calls that libFuzzer 14 does not provide.
//
// __sanitizer_cov_trace_pc comes at the start of every basic block. Each
// block's address picks one of the counters below, which sit in the section
// libFuzzer scans for extra counters after every run: a block never reached
// before, or reached a new number of times, is a new feature to keep an input for.
#include <cstddef>
#include <cstdint>

namespace {

constexpr unsigned kCounterBits = 16;

}  // namespace

extern "C" {

__attribute__((section("__libfuzzer_extra_counters"), used))
std::uint8_t quorvel_block_counters[std::size_t{1} << kCounterBits];

void __sanitizer_cov_trace_pc() {
  const auto address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  // Fibonacci hashing spreads neighbouring blocks over the whole table.
  const auto slot = static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ULL) >> (64 - kCounterBits));
  std::uint8_t& counter = quorvel_block_counters[slot];
  if (counter != 0xFF) {  // saturate: a wrapped counter would look like a block never reached
    ++counter;
  }
}

// GCC reports floating-point comparisons too; libFuzzer has no use for them.
void __sanitizer_cov_trace_cmpf(float /*first*/, float /*second*/) {}
void __sanitizer_cov_trace_cmpd(double /*first*/, double /*second*/) {}
}
