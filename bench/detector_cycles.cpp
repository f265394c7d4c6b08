// Runs one detector's set-up and exactly N cycles over the home in HOME, for
// counting their system calls (bench/cycle_syscalls.py runs it under strace):
//   detector_cycles DETECTOR never|every N
// After each cycle it asks for the status of "/quorvel-cycle-end", which shows
// in the trace where one cycle ends.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/detector_cycles.h"

int main(int argc, char** argv) {
  using namespace quorvel::bench;
  if (argc != 4 || (std::string_view(argv[2]) != "never" && std::string_view(argv[2]) != "every")) {
    std::fprintf(stderr, "usage: %s DETECTOR never|every CYCLES\n", argv[0]);
    return 2;
  }
  const Rescans rescans = std::string_view(argv[2]) == "every" ? Rescans::EveryCycle : Rescans::Never;
  const long cycles = std::strtol(argv[3], nullptr, 10);
  long done = 0;
  const bool known = run_detector_cycles(argv[1], rescans, [&] {
    struct stat ignored {};
    stat("/quorvel-cycle-end", &ignored);
    return ++done < cycles;
  });
  if (!known) {
    std::fprintf(stderr, "unknown detector %s\n", argv[1]);
    return 2;
  }
  return 0;
}
