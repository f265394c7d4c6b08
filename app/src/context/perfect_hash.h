#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel::context {

// FNV-1a over the key, started from the seed, then a 64-bit finaliser so that
// neighbouring seeds give unrelated slot patterns for the same few keys.
constexpr std::uint64_t perfect_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  hash ^= hash >> 33;
  return hash;
}

// A minimal perfect-hash index over n keys: slot `perfect_hash(key, seed) % n`
// holds the position of the one stored key that may equal `key`. An empty
// index (no slots) stands for an empty map.
struct PerfectHashIndex {
  std::uint64_t seed = 0;
  std::span<const std::uint32_t> slots;

  // The position of the only candidate; the caller compares the stored key.
  std::optional<std::size_t> candidate(std::string_view key) const {
    if (slots.empty()) {
      return std::nullopt;
    }
    return slots[perfect_hash(key, seed) % slots.size()];
  }
};

struct BuiltPerfectHashIndex {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> slots;
};

// Searches for a seed that gives each of the distinct keys a slot of its own.
// Nothing when the keys repeat (no seed can separate equal keys).
std::optional<BuiltPerfectHashIndex> build_perfect_hash_index(std::span<const std::string_view> keys);

}  // namespace quorvel::context
