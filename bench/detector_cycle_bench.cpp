// One cycle of each detector over a home whose every walked root holds more
// than the walk takes (bench/make_corpus.py home): the real worker body on this
// thread, with the real file watcher, timed from the end of one cycle to the
// end of the next. The rescanning detectors are timed twice: in the cycles
// between two rescans and in a rescan cycle. The system calls of a cycle are
// counted by bench/cycle_syscalls.py.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "support/detector_cycles.h"

namespace quorvel::bench {
namespace {

void detector_cycle(benchmark::State& state, std::string_view detector, Rescans rescans) {
  const char* home = std::getenv("QUORVEL_BENCH_HOME");
  if (home == nullptr) {
    state.SkipWithError("QUORVEL_BENCH_HOME is unset: run scripts/bench, or bench/make_corpus.py home DIR");
    return;
  }
  use_home(home);
  // Set-up and the first cycle run before the first KeepRunning, so only later
  // cycles are timed, one an iteration.
  run_detector_cycles(detector, rescans, [&state] { return state.KeepRunning(); });
}

}  // namespace

BENCHMARK_CAPTURE(detector_cycle, claude, "claude", Rescans::Never)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(detector_cycle, codex, "codex", Rescans::Never)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(detector_cycle, grok, "grok", Rescans::Never)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(detector_cycle, grok_rescan, "grok", Rescans::EveryCycle)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(detector_cycle, antigravity, "antigravity", Rescans::Never)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(detector_cycle, antigravity_rescan, "antigravity", Rescans::EveryCycle)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(detector_cycle, cursor, "cursor", Rescans::Never)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(detector_cycle, cursor_rescan, "cursor", Rescans::EveryCycle)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(detector_cycle, windsurf, "windsurf", Rescans::Never)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(detector_cycle, windsurf_rescan, "windsurf", Rescans::EveryCycle)->Unit(benchmark::kMicrosecond);

}  // namespace quorvel::bench
