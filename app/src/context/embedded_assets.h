#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/perfect_hash.h"

namespace quorvel::context {

// One page file: its key ("/main.js") and its bytes as one Brotli stream.
struct EmbeddedAsset {
  std::string_view key;
  std::span<const std::uint8_t> data;
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> entries;
  PerfectHashIndex index;
};

// Which policy directive a hash source belongs to: script-src or style-src.
enum class CspHashKind { Script, Style };

// A complete source expression, quotes included: "'sha256-...'".
struct CspHashSource {
  CspHashKind kind;
  std::string_view source;
};

struct HtmlCspHashEntry {
  std::string_view key;
  std::span<const CspHashSource> hashes;
};

struct HtmlCspHashes {
  std::span<const HtmlCspHashEntry> entries;
  PerfectHashIndex index;
};

// The read-only provider of the page files and their policy hashes. It only
// refers to static data, so copies are cheap and calls from any thread are safe.
class EmbeddedAssetSource {
 public:
  EmbeddedAssetSource(EmbeddedAssetTable table, std::span<const CspHashSource> global_script_hash,
                      HtmlCspHashes html_csp_hashes);

  // The plain bytes of the file stored under exactly `key`, decompressed
  // afresh; nothing when the key is absent or its stream is damaged.
  std::optional<std::string> get(std::string_view key) const;

  // Every entry's key and compressed data, in table order.
  std::span<const EmbeddedAsset> iter() const;

  // The global script hashes followed by those recorded for `html_key`.
  std::vector<CspHashSource> policy_hashes(std::string_view html_key) const;

 private:
  EmbeddedAssetTable table_;
  std::span<const CspHashSource> global_script_hash_;
  HtmlCspHashes html_csp_hashes_;
};

}  // namespace quorvel::context
