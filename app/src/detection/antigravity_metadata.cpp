/*
 * Watches metadata files by modification time and raises an event when one marks finished work.
 * ModifiedTimes keeps each path's last seen time in seconds behind a lock, and priming or entering
 * a file stores its current time. check_antigravity_metadata goes on only when advance accepts a
 * new or later time. It then reads the whole file as UTF-8, parses it as one JSON value and emits
 * an event for a walkthrough artifact or a summary with a finishing word.
 */
#include "detection/antigravity_metadata.h"

#include <array>
#include <string>
#include <string_view>

#include "detection/antigravity_files.h"
#include "detection/antigravity_session.h"
#include "detection/common/json_line.h"
#include "detection/common/text_match.h"
#include "platform/read_only_file.h"
#include "util/unicode_text.h"
#include "util/utf8.h"

namespace quorvel::detection {
namespace {

using namespace std::string_view_literals;

// Matched as substrings of the lower-cased summary: "Task Completed" becomes "task completed",
// which contains "completed".
constexpr std::array kFinishedSummaryWords = {"completed"sv, "finished"sv, "walkthrough of"sv};

// Opened as the tail read opens its files, so a FIFO or device slipped in under
// the name can never stall the worker.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  const auto file = platform::ReadOnlyFile::open(path);
  if (!file) {
    return std::nullopt;
  }
  auto bytes = file->read_to_end(0);
  // A failed read or bytes that are not valid UTF-8 give no text, so the check ends without an
  // event.
  if (!bytes || !util::is_valid_utf8(*bytes)) {
    return std::nullopt;
  }
  return std::move(*bytes);
}

}  // namespace

void ModifiedTimes::prime(const std::filesystem::path& path) {
  if (const auto seconds = modified_seconds(path)) {
    times_.lock()->insert_or_assign(path, *seconds);
  }
}

void ModifiedTimes::enter_if_absent(const std::filesystem::path& path) {
  const auto times = times_.lock();
  // A path already held keeps its time; a new one gets its current time, or no entry when that
  // cannot be read.
  if (times->contains(path)) {
    return;
  }
  if (const auto seconds = modified_seconds(path)) {
    times->emplace(path, *seconds);
  }
}

bool ModifiedTimes::contains(const std::filesystem::path& path) { return times_.lock()->contains(path); }

bool ModifiedTimes::advance(const std::filesystem::path& path, std::uint64_t seconds) {
  const auto times = times_.lock();
  // A path never seen counts as changed and is stored at once; otherwise only a strictly later
  // time moves it on: held 100, asked 100 gives false, asked 101 stores 101 and gives true.
  const auto [held, inserted] = times->try_emplace(path, seconds);
  if (inserted) {
    return true;
  }
  if (held->second >= seconds) {
    return false;
  }
  held->second = seconds;
  return true;
}

bool is_antigravity_metadata_finding(const nlohmann::json& metadata) {
  // The artifact type is matched case-sensitively, while the summary is lower-cased first.
  if (first_key_text(metadata, {"artifactType"}).value_or("").contains("WALKTHROUGH")) {
    return true;
  }
  return contains_any(util::to_lower(first_key_text(metadata, {"summary"}).value_or("")), kFinishedSummaryWords);
}

void check_antigravity_metadata(const std::filesystem::path& path, const EventSink& sink, ModifiedTimes& times) {
  const auto seconds = modified_seconds(path);
  // The new time is stored before the read, so a file that cannot be read or parsed is not tried
  // again until its time moves on.
  if (!seconds || !times.advance(path, *seconds)) {
    return;
  }
  const auto text = read_text(path);
  if (!text) {
    return;
  }
  const auto metadata = parse_json_line(*text);
  if (metadata && is_antigravity_metadata_finding(*metadata)) {
    sink.emit(antigravity_event(antigravity_session_id(path)));
  }
}

}  // namespace quorvel::detection
