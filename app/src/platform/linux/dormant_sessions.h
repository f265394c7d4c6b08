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
// them again costs one stat of each entry, and never a read.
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

  // The folders of which an entry changed, appeared or went since they were
  // kept; they are no longer kept.
  std::vector<Woken> take_changed();

  // Lets go of the folders at or below `top`.
  void forget_below(std::string_view top);

  bool empty() const { return sessions_.empty(); }

 private:
  struct Session {
    std::string path;
    std::size_t below;
    // The entries' paths relative to the folder, each ended by a NUL; as one
    // text, since tens of thousands of folders are kept.
    std::string names;
    std::vector<Stamp> stamps;  // the folder's own first, then one per name
  };

  static bool changed(const Session& session);

  std::vector<Session> sessions_;
};

}  // namespace quorvel::platform
