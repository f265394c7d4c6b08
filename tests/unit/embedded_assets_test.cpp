/*
 * Tests for the embedded asset source. Iteration yields the stored keys in table order, and get
 * returns the exact bytes of the page files under src. Lookup matches only whole keys.
 * policy_hashes puts the global script hash ahead of a page's own hashes. Damaged compressed
 * streams read as absent. The built-in table covers the real pages, and CustomAssetTable builds
 * small tables for cases the built-in one cannot reach.
 */
#include "context/embedded_assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "context/embedded_asset_data.h"
#include "support/custom_asset_table.h"

namespace quorvel::context {
namespace {

// Reads the file whole in binary so bytes compare exactly; a file that fails to open yields an
// empty string, not an error.
std::string page_file(const std::string& name) {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/src/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, EveryPageFileIsFoundUnderItsKeyWithItsExactBytes) {
  const EmbeddedAssetSource source = embedded_asset_source();
  std::vector<std::string> keys;
  for (const EmbeddedAsset& asset : source.iter()) {
    keys.emplace_back(asset.key);
  }
  // The expected list follows the order iter yields, not sorted order, so reordering the table
  // changes this list.
  EXPECT_EQ(keys, (std::vector<std::string>{"/styles.css", "/settings.html", "/index.html", "/main.js"}));
  for (const std::string& key : keys) {
    const auto plain = source.get(key);
    ASSERT_TRUE(plain.has_value()) << key;
    // substr(1) drops the leading slash, so key "/main.js" compares against src/main.js.
    EXPECT_EQ(*plain, page_file(key.substr(1))) << key;
  }
}

TEST(EmbeddedAssets, OnlyExactKeysAreFound) {
  const EmbeddedAssetSource source = embedded_asset_source();
  // Near-misses of real keys must all miss: changed case, a missing or extra character, a doubled
  // or trailing slash, trailing space or newline, and the empty key.
  for (const char* key : {"", "/", "main.js", "/Main.js", "/MAIN.JS", "/main.j", "/main.js ", "/main.jsx", "//main.js",
                          "/index", "/index.htm", "/styles.css/", "/settings.html\n", "/nothing", "/favicon.ico"}) {
    EXPECT_FALSE(source.get(key).has_value()) << '"' << key << '"';
  }
}

TEST(EmbeddedAssets, PolicyHashesAreTheScriptHashThenThePageOwn) {
  const EmbeddedAssetSource source = embedded_asset_source();
  // Known pages, a script and an unknown key alike get just the one global script hash from the
  // built-in table.
  for (const char* key : {"/index.html", "/settings.html", "/main.js", "/nothing.html"}) {
    const auto hashes = source.policy_hashes(key);
    ASSERT_EQ(hashes.size(), 1u) << key;
    EXPECT_EQ(hashes[0].kind, CspHashKind::Script);
    // 53 = 8 for "'sha256-" + 44 base64 characters of a 32-byte digest + 1 closing quote.
    EXPECT_EQ(hashes[0].source.size(), 53u);
    EXPECT_TRUE(hashes[0].source.starts_with("'sha256-")) << hashes[0].source;
    EXPECT_TRUE(hashes[0].source.ends_with("='")) << hashes[0].source;  // 32 bytes end in one pad
  }

  testing::CustomAssetTable table;
  table.set_global_script_hash({{CspHashKind::Script, "'sha256-global'"}});
  // A page's own hashes keep the order they were added in, style before script here, after the
  // global one.
  table.add_html_hashes("/a.html", {{CspHashKind::Style, "'sha256-style'"}, {CspHashKind::Script, "'sha256-own'"}});
  table.add_html_hashes("/b.html", {});
  const EmbeddedAssetSource custom = table.source();
  const auto a = custom.policy_hashes("/a.html");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].source, "'sha256-global'");
  EXPECT_EQ(a[1].source, "'sha256-style'");
  EXPECT_EQ(a[2].source, "'sha256-own'");
  // A page added with no hashes, and a key differing from "/a.html" only in case, both get only
  // the global hash.
  EXPECT_EQ(custom.policy_hashes("/b.html").size(), 1u);
  EXPECT_EQ(custom.policy_hashes("/A.html").size(), 1u);
}

TEST(EmbeddedAssets, DamagedStreamsCountAsAbsent) {
  const std::vector<std::uint8_t> script = testing::built_in_compressed("/main.js");
  ASSERT_FALSE(script.empty());
  // Dropping the last byte leaves the stream short, and appending a zero puts data after a
  // complete stream; both must read as absent, as must empty and arbitrary bytes.
  std::vector<std::uint8_t> cut(script.begin(), script.end() - 1);
  std::vector<std::uint8_t> trailing = script;
  trailing.push_back(0);

  testing::CustomAssetTable table;
  table.add("/whole.js", script);
  table.add("/empty.js", {});
  table.add("/garbage.js", {0xde, 0xad, 0xbe, 0xef});
  table.add("/cut.js", cut);
  table.add("/trailing.js", trailing);
  const EmbeddedAssetSource source = table.source();

  // The untouched stream decompresses to exactly src/main.js.
  EXPECT_EQ(source.get("/whole.js"), page_file("main.js"));
  for (const char* key : {"/empty.js", "/garbage.js", "/cut.js", "/trailing.js"}) {
    EXPECT_FALSE(source.get(key).has_value()) << key;
  }
}

TEST(EmbeddedAssets, EmptyTablesFindNothing) {
  const EmbeddedAssetSource source = testing::CustomAssetTable().source();
  EXPECT_FALSE(source.get("/index.html").has_value());
  // An empty table has no entries and no hashes, not even a global script hash.
  EXPECT_TRUE(source.iter().empty());
  EXPECT_TRUE(source.policy_hashes("/index.html").empty());
}

TEST(PerfectHashIndex, SeparatesDistinctKeysAndRefusesRepeatedOnes) {
  const std::vector<std::string_view> keys{"/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h"};
  const auto built = build_perfect_hash_index(keys);
  ASSERT_TRUE(built.has_value());
  // The index is rebuilt from seed and slots alone, the two values a table keeps.
  const PerfectHashIndex index{built->seed, built->slots};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Each distinct key's candidate is its position in the input list.
    EXPECT_EQ(index.candidate(keys[i]), i);
  }
  const std::vector<std::string_view> repeated{"/a", "/b", "/a"};
  // A repeated key cannot be given its own slot, so building fails and no index is returned.
  EXPECT_FALSE(build_perfect_hash_index(repeated).has_value());
}

}  // namespace
}  // namespace quorvel::context
