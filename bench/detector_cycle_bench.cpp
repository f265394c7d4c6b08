// One cycle of each detector over a home whose every walked root holds more
// than the walk takes (bench/make_corpus.py home): the real worker body on this
// thread, with the real file watcher, timed from the end of one cycle to the
// end of the next. The rescanning detectors are timed twice: in the cycles
// between two rescans and in a rescan cycle. Cycles run back to back, and
// again spaced by a pause as in the running program, where caches have gone
// cold between two cycles and a cycle costs several times as much CPU. The
// system calls of a cycle are counted by bench/cycle_syscalls.py.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/detector_cycles.h"

namespace quorvel::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kPause = 100ms;
constexpr int kSpacedCycles = 30;

void detector_cycle(benchmark::State& state, std::string_view detector, Rescans rescans,
                    std::chrono::milliseconds pause) {
  const char* home = std::getenv("QUORVEL_BENCH_HOME");
  if (home == nullptr) {
    state.SkipWithError("QUORVEL_BENCH_HOME is unset: run scripts/bench, or bench/make_corpus.py home DIR");
    return;
  }
  use_home(home);
  // Set-up and the first cycle run before the first KeepRunning, so only later
  // cycles are timed, one an iteration; the pauses are not timed.
  bool first = true;
  run_detector_cycles(detector, rescans, [&] {
    if (!first && pause > 0ms) {
      state.PauseTiming();
      std::this_thread::sleep_for(pause);
      state.ResumeTiming();
    }
    first = false;
    return state.KeepRunning();
  });
}

void register_cycles() {
  struct Variant {
    const char* name;
    std::string_view detector;
    Rescans rescans;
  };
  const Variant variants[] = {
      {"claude", "claude", Rescans::Never},
      {"codex", "codex", Rescans::Never},
      {"grok", "grok", Rescans::Never},
      {"grok_rescan", "grok", Rescans::EveryCycle},
      {"antigravity", "antigravity", Rescans::Never},
      {"antigravity_rescan", "antigravity", Rescans::EveryCycle},
      {"cursor", "cursor", Rescans::Never},
      {"cursor_rescan", "cursor", Rescans::EveryCycle},
      {"windsurf", "windsurf", Rescans::Never},
      {"windsurf_rescan", "windsurf", Rescans::EveryCycle},
  };
  for (const auto& variant : variants) {
    benchmark::RegisterBenchmark((std::string("detector_cycle/") + variant.name).c_str(), detector_cycle,
                                 variant.detector, variant.rescans, 0ms)
        ->Unit(benchmark::kMicrosecond);
  }
  for (const auto& variant : variants) {
    benchmark::RegisterBenchmark((std::string("detector_cycle_spaced/") + variant.name).c_str(), detector_cycle,
                                 variant.detector, variant.rescans, kPause)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(kSpacedCycles);
  }
}

const bool registered = (register_cycles(), true);

}  // namespace
}  // namespace quorvel::bench
