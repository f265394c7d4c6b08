#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "context/embedded_assets.h"

namespace quorvel::testing {

// An asset table made at run time, for tests that need files, damaged streams
// or hash lists the built-in page does not have. The source it hands out
// refers to this object, which must outlive it and not change meanwhile.
class CustomAssetTable {
 public:
  // Stores `data` (meant to be a Brotli stream, or a damaged one) under `key`.
  void add(std::string key, std::vector<std::uint8_t> data);
  // Records policy hashes for an HTML key.
  void add_html_hashes(std::string key, std::vector<context::CspHashSource> hashes);
  void set_global_script_hash(std::vector<context::CspHashSource> hashes);

  context::EmbeddedAssetSource source();

 private:
  std::deque<std::string> keys_;  // a deque keeps the views on them valid
  std::deque<std::vector<std::uint8_t>> data_;
  std::deque<std::vector<context::CspHashSource>> hash_lists_;
  std::vector<context::EmbeddedAsset> assets_;
  std::vector<context::HtmlCspHashEntry> html_entries_;
  std::vector<context::CspHashSource> global_script_hash_;
  std::vector<std::uint32_t> asset_slots_;
  std::vector<std::uint32_t> html_slots_;
};

// The compressed bytes the built-in table holds under `key` (empty when absent).
std::vector<std::uint8_t> built_in_compressed(const std::string& key);

}  // namespace quorvel::testing
