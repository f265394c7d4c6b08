/*
 * Builds an asset table at run time: add and add_html_hashes keep keys, bytes and hash lists in
 * deques, whose elements stay in place as more are added, and record entries viewing them; source
 * then builds a perfect-hash index over each entry list and hands entries and indexes to
 * EmbeddedAssetSource.
 */
#include "support/custom_asset_table.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "context/embedded_asset_data.h"
#include "context/perfect_hash.h"

namespace quorvel::testing {
namespace {

template <typename Entry>
context::PerfectHashIndex index_over(const std::vector<Entry>& entries, std::vector<std::uint32_t>& slots) {
  std::vector<std::string_view> keys;
  for (const Entry& entry : entries) {
    keys.push_back(entry.key);
  }
  auto built = context::build_perfect_hash_index(keys);
  if (!built) {
    // Building fails on a duplicate key; the test is marked failed but goes on with an empty
    // index.
    ADD_FAILURE() << "a custom asset key is given twice";
    return {};
  }
  slots = std::move(built->slots);
  return {built->seed, slots};
}

}  // namespace

void CustomAssetTable::add(std::string key, std::vector<std::uint8_t> data) {
  const std::string& stored_key = keys_.emplace_back(std::move(key));
  const std::vector<std::uint8_t>& stored_data = data_.emplace_back(std::move(data));
  assets_.push_back({stored_key, stored_data});
}

void CustomAssetTable::add_html_hashes(std::string key, std::vector<context::CspHashSource> hashes) {
  const std::string& stored_key = keys_.emplace_back(std::move(key));
  const auto& stored_hashes = hash_lists_.emplace_back(std::move(hashes));
  html_entries_.push_back({stored_key, stored_hashes});
}

void CustomAssetTable::set_global_script_hash(std::vector<context::CspHashSource> hashes) {
  global_script_hash_ = std::move(hashes);
}

context::EmbeddedAssetSource CustomAssetTable::source() {
  const context::PerfectHashIndex asset_index = index_over(assets_, asset_slots_);
  const context::PerfectHashIndex html_index = index_over(html_entries_, html_slots_);
  return context::EmbeddedAssetSource({assets_, asset_index}, global_script_hash_, {html_entries_, html_index});
}

std::vector<std::uint8_t> built_in_compressed(const std::string& key) {
  const auto entries = context::embedded_asset_source().iter();
  // Compares keys one by one over every built-in entry, without the index, so any key string can
  // be asked for.
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.key == key; });
  if (found == entries.end()) {
    return {};
  }
  return {found->data.begin(), found->data.end()};
}

}  // namespace quorvel::testing
