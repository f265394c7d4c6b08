#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "detection/engine/agent_event.h"

namespace quorvel::detection {

// Lets one event per agent and kind through per cooldown. Owned and touched by
// one dispatcher thread only, so it has no lock.
class CooldownTracker {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // A cooldown of max(cooldown_secs, 1) seconds.
  explicit CooldownTracker(std::uint64_t cooldown_secs, Clock clock = std::chrono::steady_clock::now);

  void set_cooldown_secs(std::uint64_t cooldown_secs);

  // True, and the event's time recorded, when no event with the same key passed
  // less than one cooldown ago.
  bool check(const AgentEvent& event);

  // Removes every entry at least `window` old at `now`.
  void prune(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration window);

  std::size_t size() const { return last_fired_.size(); }

 private:
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> last_fired_;
  std::chrono::steady_clock::duration cooldown_;
  Clock clock_;
};

// "{agent}:finished" or "{agent}:permission".
std::string cooldown_key(const AgentEvent& event);

}  // namespace quorvel::detection
