#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "detection/common/path_map.h"
#include "detection/engine/event_sink.h"
#include "util/guarded.h"

namespace quorvel::detection {

// The whole-second modification time last taken for each metadata file, behind
// one plain blocking mutex. Times only ever rise; entries are never removed.
class ModifiedTimes {
 public:
  // Priming: stores the file's current time, replacing any entry.
  void prime(const std::filesystem::path& path);

  bool contains(const std::filesystem::path& path);

  // Stores `seconds` when it is later than the time held (or none is held):
  // true when it did, that is when the file changed.
  bool advance(const std::filesystem::path& path, std::uint64_t seconds);

 private:
  util::Guarded<PathMap<std::uint64_t>> times_;
};

// Whether a metadata file's JSON text says the work is done: an artifact of the
// walkthrough type, or a summary saying so.
bool is_antigravity_metadata_finding(std::string_view json_text);

// When the file's time has advanced, reads and judges it: at most one event.
// A version that cannot be read or parsed is not looked at again.
void check_antigravity_metadata(const std::filesystem::path& path, const EventSink& sink, ModifiedTimes& times);

}  // namespace quorvel::detection
