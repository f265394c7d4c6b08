#include "detection/common/rescan_timer.h"

#include <gtest/gtest.h>

namespace quorvel::detection {
namespace {

using namespace std::chrono_literals;

TEST(RescanTimer, IsDueOnceTheIntervalHasPassedSinceTheLastRestart) {
  auto now = std::chrono::steady_clock::time_point{};
  // The timer reads time only from the injected clock, so the test moves it by hand. due() turns
  // true once 4s have passed since construction or restart() (exactly at 4000 ms), and stays true
  // until restart().
  RescanTimer timer(4s, [&now] { return now; });
  const std::pair<std::chrono::milliseconds, bool> steps[] = {{0ms, false}, {3999ms, false}, {1ms, true}, {5s, true}};
  for (const auto& [advance, due] : steps) {
    now += advance;
    EXPECT_EQ(timer.due(), due);
  }
  timer.restart();
  EXPECT_FALSE(timer.due());
  now += 4s;
  EXPECT_TRUE(timer.due());
}

}  // namespace
}  // namespace quorvel::detection
