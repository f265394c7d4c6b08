/*
 * Lets events through at most once per cooldown for each "agent:kind" key, remembering the
 * steady-clock time each key last passed. check measures the key's age against the cooldown,
 * records a new time only when the event passes, and first prunes the map once it grows past a
 * threshold. The duration helpers saturate, so any u64 from settings is accepted without overflow.
 */
#include "detection/engine/cooldown.h"

#include <algorithm>
#include <limits>

namespace quorvel::detection {
namespace {

using Duration = std::chrono::steady_clock::duration;

// Below this size check never scans the map.
constexpr std::size_t prune_above_keys = 50;

// A settings file may hold any u64 of seconds; durations past the clock's range
// saturate at its largest value, which no age can reach.
Duration saturating_seconds(std::uint64_t seconds) {
  constexpr auto max_seconds =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count());
  if (seconds >= max_seconds) {
    return Duration::max();
  }
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
}

Duration saturating_double(Duration duration) {
  // The prune window is twice the cooldown; for example, a 30 s cooldown removes entries 60 s old
  // or older.
  return duration > Duration::max() / 2 ? Duration::max() : duration * 2;
}

Duration age_at(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point then) {
  // A time later than now counts as age zero, which keeps the key inside its cooldown.
  return then < now ? now - then : Duration::zero();
}

}  // namespace

std::string cooldown_key(const AgentEvent& event) {
  // NeedsPermission becomes "permission" here, unlike json_word's "needs_permission".
  const std::string_view word = event.kind == AgentEventKind::Finished ? "finished" : "permission";
  std::string key;
  key.reserve(event.agent.size() + 1 + word.size());
  key.append(event.agent).append(":").append(word);
  return key;
}

CooldownTracker::CooldownTracker(std::uint64_t cooldown_secs, Clock clock)
    : cooldown_(saturating_seconds(std::max<std::uint64_t>(cooldown_secs, 1))), clock_(std::move(clock)) {}

void CooldownTracker::set_cooldown_secs(std::uint64_t cooldown_secs) {
  // A setting of 0 becomes a 1 s cooldown.
  cooldown_ = saturating_seconds(std::max<std::uint64_t>(cooldown_secs, 1));
}

bool CooldownTracker::check(const AgentEvent& event) {
  std::string key = cooldown_key(event);
  const auto now = clock_();
  if (last_fired_.size() > prune_above_keys) {
    prune(now, saturating_double(cooldown_));
  }
  // Example: with a 10 s cooldown and the key last fired at t=100, an event at t=105 has age 5 and
  // is refused without updating the time; at t=110 the age is 10, so it passes and 110 is
  // recorded.
  if (const auto found = last_fired_.find(key); found != last_fired_.end() && age_at(now, found->second) < cooldown_) {
    return false;
  }
  last_fired_.insert_or_assign(std::move(key), now);
  return true;
}

void CooldownTracker::prune(std::chrono::steady_clock::time_point now, Duration window) {
  std::erase_if(last_fired_, [&](const auto& entry) { return age_at(now, entry.second) >= window; });
}

}  // namespace quorvel::detection
