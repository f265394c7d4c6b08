#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detection/engine/detector_thread.h"
#include "platform/change_feed.h"

namespace quorvel::detection {

// How one cycle looks at one root.
enum class RootLook {
  Changes,     // at the paths that changed since the last cycle, and nothing else
  Everything,  // once at every file below it, walk limits aside: it has just appeared, or events were lost
  Walk,        // at what a walk within the detector's limits reaches: changes below it cannot be followed
};

struct RootPart {
  const std::filesystem::path* root;
  RootLook look;
  std::vector<std::string> changed;  // with RootLook::Changes, as the feed gives them
};

// A session folder quiet for this long is not watched; it is looked at on the
// beat below, so that a session taken up again is heard within a minute.
inline constexpr std::chrono::hours kLiveWindow{48};
inline constexpr std::chrono::seconds kQuietSessionLook{45};

// What a detector logs instead when, at start, it cannot follow changes; by
// default each root that falls back to a walk gets one INFO line.
struct StartFailureLog {
  void (*no_feed)(std::string_view reason) = nullptr;  // once
  void (*unwatched_root)(const std::filesystem::path& root, std::string_view reason) = nullptr;
};

// A detector's roots and the change feed that follows them, so that a cycle
// looks only at what changed. A root that cannot be watched (a limit, a file
// system without change events) falls back to a walk every cycle, logged once
// at INFO, and a system limit that ran out once at WARN; a root that does not
// exist yet is watched from the cycle it exists, and its appearance ends a
// wait for a change.
class WatchedRoots final : public ChangeWait {
 public:
  // Watches every root that exists, down to `max_depth` levels (none: the
  // whole tree); to be made before priming, so that no change made after the
  // priming look goes unseen. The folders `session_depth` levels below a root
  // each hold a session (or a day of them).
  WatchedRoots(std::vector<std::filesystem::path> roots, std::optional<std::size_t> max_depth,
               std::size_t session_depth, std::string_view log_target, const platform::ChangeFeedFactory& create_feed,
               StartFailureLog start_log = {});

  const std::vector<std::filesystem::path>& roots() const { return roots_; }

  // This cycle's part of every root, in root order.
  std::vector<RootPart> next_cycle();

  // What the pause after this cycle waits for: a change, unless a root is
  // walked, a missing one cannot be watched for, or the detector has work
  // `pending` for a later cycle.
  NextCycle after_cycle(bool pending) const;

  void wait_for_change() override;
  void wake() override;

 private:
  enum class State { Watched, Missing, Unwatchable };

  State start_watching(std::size_t index, bool at_start);
  void fall_back(std::size_t index, std::string_view reason);
  void warn_if_short(std::string_view reason);

  std::vector<std::filesystem::path> roots_;
  std::vector<State> states_;
  std::string_view log_target_;
  StartFailureLog start_log_;
  std::unique_ptr<platform::ChangeFeed> feed_;
  bool short_warned_ = false;
  bool missing_watched_ = false;  // every missing root's appearance ends a wait
};

}  // namespace quorvel::detection
