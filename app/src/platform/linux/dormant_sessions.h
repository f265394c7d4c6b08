#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

// Session folders left unwatched because nothing in them was written lately,
// each with the times and sizes of what it held when it was left. Looking at
// them again costs one stat of the folder and of each regular file in it,
// and never a read.
class DormantSessions {
 public:
  struct Woken {
    std::string path;
    std::size_t below;
  };
  // What an entry's stat says of its content, as last seen.
  struct Stamp {
    std::int64_t modified_ns;
    std::uint64_t size;
    bool operator==(const Stamp&) const = default;
  };

  // Keeps the folder when nothing in it, down to `below` levels of entries,
  // was written since `live_from_ns` (nanoseconds of the system clock); false
  // when something was, or when it cannot be read whole: it is watched then.
  bool add_if_dormant(const std::filesystem::path& folder, std::size_t below, std::int64_t live_from_ns);

  // The folders in which a file changed, or an entry of the folder itself
  // appeared or went, since they were kept; they are no longer kept.
  std::vector<Woken> take_changed();

  // Lets go of the folders at or below `top`.
  void forget_below(std::string_view top);

  bool empty() const { return sessions_.empty(); }

 private:
  // Tens of thousands of folders are kept: all in three arrays, not a few
  // small allocations each.
  struct Session {
    std::size_t text_at;    // its path, then its files' paths relative to it, each ended by a NUL
    std::size_t stamps_at;  // the folder's own, then one per file
    std::size_t stamps;
    std::size_t below;
  };

  bool changed(const Session& session, std::string& path) const;
  // Keeps only the sessions `keep` says, and their texts and stamps.
  template <typename Keep>
  void keep_only(Keep keep);

  std::string texts_;
  std::vector<Stamp> stamps_;
  std::vector<Session> sessions_;
};

}  // namespace quorvel::platform
