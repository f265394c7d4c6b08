/*
 * Judges Antigravity metadata files for a finished task, keeping each file's last-seen
 * whole-second modification time so each version is judged once. check_antigravity_metadata takes
 * the file's time, lets ModifiedTimes::advance decide whether it rose, then reads only the
 * artifactType and summary keys and emits one event for the conversation found from the path.
 * Times are held behind a lock; a primed time makes an unchanged file look unchanged later.
 */
#include "detection/agents/antigravity_metadata.h"

#include <array>
#include <string>
#include <string_view>

#include "detection/agents/antigravity_files.h"
#include "detection/agents/antigravity_session.h"
#include "detection/common/event_trail.h"
#include "detection/common/json_file.h"
#include "detection/common/json_line.h"
#include "detection/common/text_match.h"
#include "logging/targets.h"
#include "util/unicode_text.h"

namespace quorvel::detection {
namespace {

using namespace std::string_view_literals;

constexpr std::array kFinishedSummaryWords = {"completed"sv, "finished"sv, "walkthrough of"sv};

constexpr std::array kJsonKeys = {"artifactType"sv, "summary"sv};

// An artifact of the walkthrough type, or a summary saying the work is done.
bool says_finished(const JsonMembers& metadata) {
  // The artifact type is matched case-sensitively; the summary is lowered first, so "Task
  // Completed" matches "completed".
  if (metadata.first_key_text({"artifactType"}).value_or("").contains("WALKTHROUGH")) {
    return true;
  }
  return contains_any(util::to_lower(metadata.first_key_text({"summary"}).value_or("")), kFinishedSummaryWords);
}

}  // namespace

void ModifiedTimes::prime(const std::filesystem::path& path) {
  if (const auto seconds = modified_seconds(path)) {
    times_.lock()->insert_or_assign(path, *seconds);
  }
}

bool ModifiedTimes::contains(const std::filesystem::path& path) { return times_.lock()->contains(path); }

bool ModifiedTimes::advance(const std::filesystem::path& path, std::uint64_t seconds) {
  const auto times = times_.lock();
  // A first sighting stores the time and counts as a change.
  const auto [held, inserted] = times->try_emplace(path, seconds);
  if (inserted) {
    return true;
  }
  // An equal time is no change, so a rewrite within the same second goes unseen.
  if (held->second >= seconds) {
    return false;
  }
  held->second = seconds;
  return true;
}

bool is_antigravity_metadata_finding(std::string_view json_text) {
  const auto look = read_json_line(json_text, {kJsonKeys});
  return look && says_finished(look->members);
}

void check_antigravity_metadata(const std::filesystem::path& path, const EventSink& sink, ModifiedTimes& times) {
  const auto seconds = modified_seconds(path);
  // The time is recorded before reading, so an unreadable version is not retried.
  if (!seconds || !times.advance(path, *seconds)) {
    return;
  }
  const auto metadata = read_json_file(path, {kJsonKeys});
  if (metadata && says_finished(metadata->members)) {
    log_event_source(logging::targets::kAntigravity, path);
    sink.emit(antigravity_event(antigravity_session_id(path)));
  }
}

}  // namespace quorvel::detection
