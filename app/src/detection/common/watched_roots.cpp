/*
 * Keeps one state per root (watched by the change feed, missing, or walked) and turns the feed's
 * reports into one RootPart per root for each cycle. The constructor asks the factory for a feed
 * and watches the existing roots, deepest first. Each next_cycle drains the feed, moves roots
 * between states, and asks the feed to watch for missing roots appearing. after_cycle then reads
 * those states to choose whether the pause may sleep on the feed. states_ runs parallel to roots_,
 * index for index, and feed reports are matched back to an index by an equal root path.
 */
#include "detection/common/watched_roots.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

#include "detection/common/path_queries.h"
#include "logging/log.h"
#include "util/quoted.h"

namespace quorvel::detection {

WatchedRoots::WatchedRoots(std::vector<std::filesystem::path> roots, std::optional<std::size_t> max_depth,
                           std::size_t session_depth, std::string_view log_target,
                           const platform::ChangeFeedFactory& create_feed, StartFailureLog start_log)
    : roots_(std::move(roots)), states_(roots_.size(), State::Missing), log_target_(log_target), start_log_(start_log) {
  // max_watches is left empty and only max_depth and the live window are passed on, so the
  // detector sets no count limit of its own.
  auto feed = create_feed(platform::ChangeFeedLimits{
      .max_depth = max_depth,
      .max_watches = std::nullopt,
      .live = platform::LiveWindow{
          .session_depth = session_depth, .window = kLiveWindow, .look_every = kQuietSessionLook}});
  if (!feed) {
    warn_if_short(feed.error());
    // With a no_feed hook, that hook logs the failure once and every root becomes Unwatchable
    // quietly; without one, each root gets its own INFO line through fall_back.
    if (start_log_.no_feed != nullptr) {
      start_log_.no_feed(feed.error());
      std::ranges::fill(states_, State::Unwatchable);
      return;
    }
    for (std::size_t i = 0; i < roots_.size(); ++i) {
      fall_back(i, feed.error());
    }
    return;
  }
  feed_ = std::move(*feed);
  // A root inside another is watched first: the outer one then knows that
  // the folders it holds are counted from the inner one.
  std::vector<std::size_t> order(roots_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Roots are ordered by their count of path components, largest first, so "/a/b/c" is watched
  // before "/a"; the stable sort keeps roots of equal depth in their given order.
  std::ranges::stable_sort(order, std::ranges::greater{}, [&](std::size_t i) {
    return static_cast<std::size_t>(std::ranges::distance(roots_[i].begin(), roots_[i].end()));
  });
  for (const std::size_t i : order) {
    // A root without metadata stays Missing, and next_cycle starts watching it once it exists.
    if (has_metadata(roots_[i])) {
      states_[i] = start_watching(i, true);
    }
  }
}

WatchedRoots::State WatchedRoots::start_watching(std::size_t index, bool at_start) {
  if (auto watched = feed_->watch(roots_[index]); !watched) {
    // Only at start, and only with the hook set, does the hook take the place of fall_back's INFO
    // line; a later failure always logs through fall_back.
    if (at_start && start_log_.unwatched_root != nullptr) {
      warn_if_short(watched.error());
      start_log_.unwatched_root(roots_[index], watched.error());
    } else {
      fall_back(index, watched.error());
    }
    return State::Unwatchable;
  }
  return State::Watched;
}

void WatchedRoots::fall_back(std::size_t index, std::string_view reason) {
  states_[index] = State::Unwatchable;
  warn_if_short(reason);
  logging::info(log_target_, "No change feed for {}, looking at all of it every cycle: {}",
                util::quoted(roots_[index].string()), reason);
}

// Once per feed: the user can raise the limit, and until then this detector
// only walks.
void WatchedRoots::warn_if_short(std::string_view reason) {
  if (short_warned_) {
    return;
  }
  // short_warned_ is set only when the reason produces a note, so failures that are not a system
  // limit do not use up the one warning.
  if (const auto note = platform::system_limit_note(reason)) {
    short_warned_ = true;
    logging::warn(log_target_, "{}", *note);
  }
}

std::vector<RootPart> WatchedRoots::next_cycle() {
  std::vector<RootPart> parts;
  parts.reserve(roots_.size());
  for (const auto& root : roots_) {
    // Walk is a placeholder here that means the feed said nothing about this root; the state
    // switch below replaces it.
    parts.push_back({&root, RootLook::Walk, {}});
  }
  if (feed_) {
    for (auto& changes : feed_->take_changes()) {
      const auto found = std::ranges::find(roots_, changes.root);
      // A report for a path that is not one of the roots is dropped.
      if (found == roots_.end()) {
        continue;
      }
      const auto index = static_cast<std::size_t>(found - roots_.begin());
      if (changes.failed) {
        // A root that went is watched again once it is back; one that is
        // there but cannot be watched whole is walked from now on.
        if (has_metadata(roots_[index])) {
          fall_back(index, *changes.failed);
        } else {
          states_[index] = State::Missing;
        }
        // Whether the root fell back or went missing, this cycle looks at all of it.
        parts[index].look = RootLook::Everything;
        continue;
      }
      // Lost events widen the look to everything; otherwise only the reported paths are looked at.
      parts[index].look = changes.lost ? RootLook::Everything : RootLook::Changes;
      parts[index].changed = std::move(changes.paths);
    }
  }
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    switch (states_[i]) {
      case State::Watched:
        if (parts[i].look == RootLook::Walk) {
          // A watched root with no report gets Changes with an empty list, so nothing is looked
          // at.
          parts[i].look = RootLook::Changes;  // nothing changed
        }
        break;
      case State::Missing:
        // Nothing changes in a root that is not there; everything in a root
        // that appears is new.
        if (has_metadata(roots_[i])) {
          // at_start is false, so a failure here always logs through fall_back. The root is looked
          // at whole even when watching it failed.
          states_[i] = start_watching(i, false);
          parts[i].look = RootLook::Everything;
        } else if (parts[i].look == RootLook::Walk) {
          parts[i].look = RootLook::Changes;
        }
        break;
      case State::Unwatchable:
        // A root that failed in this cycle is now Unwatchable but keeps Everything for this cycle;
        // from the next cycle on it is walked.
        if (parts[i].look != RootLook::Everything) {
          parts[i].look = RootLook::Walk;
        }
        break;
    }
  }
  if (feed_) {
    std::vector<std::filesystem::path> missing;
    for (std::size_t i = 0; i < roots_.size(); ++i) {
      if (states_[i] == State::Missing) {
        missing.push_back(roots_[i]);
      }
    }
    // The list is rebuilt each cycle, so a root that has been found again drops out of it.
    missing_watched_ = feed_->watch_for_appearance(missing);
  }
  return parts;
}

NextCycle WatchedRoots::after_cycle(bool pending) const {
  const bool walked = std::ranges::find(states_, State::Unwatchable) != states_.end();
  // Example: every root Watched, missing_watched_ true and pending false gives OnChange; a single
  // Unwatchable root gives OnTime.
  return feed_ && missing_watched_ && !walked && !pending ? NextCycle::OnChange : NextCycle::OnTime;
}

void WatchedRoots::wait_for_change() {
  if (feed_) {
    feed_->wait_for_change(std::nullopt);
  }
}

// Without a feed, after_cycle always answers OnTime, so there is no wait on the feed to end.
void WatchedRoots::wake() {
  if (feed_) {
    feed_->wake();
  }
}

}  // namespace quorvel::detection
