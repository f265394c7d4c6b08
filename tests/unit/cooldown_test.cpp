/*
 * Tests CooldownTracker, which decides for each key, built from the agent and the event kind,
 * whether an event passes. A manual clock places each arrival at a chosen time. The cases cover a
 * refused event not pushing the cooldown out, zero acting as one second, agent names keeping
 * separate and case-sensitive cooldowns, the largest cooldown never expiring, a changed cooldown
 * applying at the next check, and pruning only above fifty keys.
 */
#include "detection/engine/cooldown.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/finished_event.h"
#include "support/manual_clock.h"

namespace quorvel::detection {
namespace {

using testing::finished;

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// Time starts an hour after the clock's epoch.
constexpr TimePoint kStart{std::chrono::hours(1)};

// One check in a case: its offset from kStart, the agent of the finished event, and whether check
// should pass.
struct Arrival {
  std::chrono::milliseconds at;
  const char* agent;
  bool passes;
};

struct CooldownCase {
  const char* name;
  std::uint64_t cooldown_secs;
  std::vector<Arrival> arrivals;
};

// With a cooldown of 10, events pass at 0 s and 10 s and one at 1 s is refused. The refusal at
// 9999 ms does not restart the wait, since 10 s still passes. With a cooldown of 1, a pass at 1 s
// makes 1.5 s too soon.
TEST(Cooldown, LetsOneEventPerKeyThroughPerCooldown) {
  const CooldownCase cases[] = {
      {"ten seconds: 0 and 10 pass, 1 does not",
       10,
       {{0ms, "claude", true}, {1s, "claude", false}, {10s, "claude", true}}},
      {"a refused event does not push the cooldown out",
       10,
       {{0ms, "codex", true}, {9999ms, "codex", false}, {10s, "codex", true}}},
      {"zero means one second", 0, {{0ms, "grok", true}, {999ms, "grok", false}, {1s, "grok", true}}},
      {"one second", 1, {{0ms, "grok", true}, {1s, "grok", true}, {1500ms, "grok", false}}},
      {"agents do not share a cooldown", 10, {{0ms, "claude", true}, {1ms, "codex", true}, {2ms, "Claude", true}}},
      {"the largest cooldown never expires",
       std::numeric_limits<std::uint64_t>::max(),
       {{0ms, "cursor", true}, {std::chrono::hours(24 * 365 * 100), "cursor", false}}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh clock and tracker, so no key carries over between cases.
    const testing::ManualClock clock(kStart);
    CooldownTracker tracker(c.cooldown_secs, clock);
    for (const auto& arrival : c.arrivals) {
      clock.set(kStart + arrival.at);
      EXPECT_EQ(tracker.check(finished(arrival.agent)), arrival.passes)
          << c.name << " at " << arrival.at.count() << " ms for " << arrival.agent;
    }
  }
}

// The pass at 0 s came under a cooldown of 10, yet at 15 s the event is refused under the new 20
// and passes only at 20 s.
TEST(Cooldown, NewCooldownAppliesFromTheNextCheck) {
  const testing::ManualClock clock(kStart);
  CooldownTracker tracker(10, clock);
  ASSERT_TRUE(tracker.check(finished("windsurf")));
  tracker.set_cooldown_secs(20);
  clock.advance(15s);
  EXPECT_FALSE(tracker.check(finished("windsurf")));
  clock.advance(5s);
  EXPECT_TRUE(tracker.check(finished("windsurf")));
}

TEST(Cooldown, KeysNameAgentAndKind) {
  EXPECT_EQ(cooldown_key(finished("claude")), "claude:finished");
  EXPECT_EQ(cooldown_key({AgentEventKind::NeedsPermission, "Antigravity", "sim"}), "Antigravity:permission");
}

// With 51 keys, a check at 19 s prunes nothing. At 20 s the first 51 are exactly twice the
// cooldown old, so the age test is inclusive. That prune leaves only "fresh" and "newest".
TEST(Cooldown, PrunesOnlyAboveFiftyKeysAndOnlyOldEntries) {
  const testing::ManualClock clock(kStart);
  CooldownTracker tracker(10, clock);
  for (int i = 0; i < 51; ++i) {
    ASSERT_TRUE(tracker.check(finished("agent" + std::to_string(i))));
  }
  EXPECT_EQ(tracker.size(), 51U);
  clock.advance(19s);  // younger than the window of twice the cooldown: all stay
  ASSERT_TRUE(tracker.check(finished("fresh")));
  EXPECT_EQ(tracker.size(), 52U);
  clock.advance(1s);  // the first 51 are now exactly 20 s old: pruned
  ASSERT_TRUE(tracker.check(finished("newest")));
  EXPECT_EQ(tracker.size(), 2U);
}

// Doubling the largest cooldown cannot be represented, yet with 52 keys nothing is pruned and
// agent0 is still refused.
TEST(Cooldown, PruneWithASaturatedWindowKeepsWorking) {
  const testing::ManualClock clock(kStart);
  CooldownTracker tracker(std::numeric_limits<std::uint64_t>::max(), clock);
  for (int i = 0; i < 52; ++i) {
    ASSERT_TRUE(tracker.check(finished("agent" + std::to_string(i))));
  }
  EXPECT_EQ(tracker.size(), 52U);
  EXPECT_FALSE(tracker.check(finished("agent0")));
}

}  // namespace
}  // namespace quorvel::detection
