#include "context/perfect_hash.h"

#include <algorithm>
#include <limits>

namespace quorvel::context {

std::optional<BuiltPerfectHashIndex> build_perfect_hash_index(std::span<const std::string_view> keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (std::find(keys.begin() + static_cast<std::ptrdiff_t>(i) + 1, keys.end(), keys[i]) != keys.end()) {
      return std::nullopt;
    }
  }
  constexpr std::uint32_t empty = std::numeric_limits<std::uint32_t>::max();
  const std::size_t n = keys.size();
  // For a handful of keys a random seed works with probability n!/n^n, so the
  // search ends after a few hundred tries at most.
  for (std::uint64_t seed = 0;; ++seed) {
    std::vector<std::uint32_t> slots(n, empty);
    bool separated = true;
    for (std::size_t position = 0; position < n && separated; ++position) {
      std::uint32_t& slot = slots[perfect_hash(keys[position], seed) % n];
      separated = slot == empty;
      slot = static_cast<std::uint32_t>(position);
    }
    if (separated) {
      return BuiltPerfectHashIndex{seed, std::move(slots)};
    }
  }
}

}  // namespace quorvel::context
