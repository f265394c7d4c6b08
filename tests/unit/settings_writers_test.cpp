/*
 * Checks the compact and pretty settings writers against the readers. The default record must come
 * out as two exact texts, and single floats must take the shortest text that reads back to the
 * same float. Changed fields must show up at their own members. Every written text must parse back
 * to an equal record through both read_app_config_json and read_app_config_value over
 * nlohmann::json. Float text is first tested through append_f32_json alone, then in bulk by
 * wrapping one volume in a short array that the reader accepts.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "settings/compact_writer.h"
#include "settings/pretty_writer.h"
#include "settings/scalar_text.h"
#include "settings/text_reader.h"
#include "settings/value_reader.h"

namespace quorvel::settings {
namespace {

// The exact compact output for a default AppConfig: no spaces, members in a fixed order, agents as
// a nested object, whole volumes with a trailing ".0" and the cooldown as a bare integer.
constexpr std::string_view default_compact =
    R"({"enabled":true,"global_volume":0.8,"finished_volume":1.0,"permission_volume":1.0,"cooldown_secs":10,)"
    R"("agents":{"claude":true,"codex":true,"grok":true,"antigravity":true,"cursor":true,"windsurf":true},)"
    R"("start_minimized":false,"respect_system_mute":true})";

// The same record in pretty form: two spaces of indent per level, a space after each colon, and no
// newline after the closing brace.
constexpr std::string_view default_file = R"({
  "enabled": true,
  "global_volume": 0.8,
  "finished_volume": 1.0,
  "permission_volume": 1.0,
  "cooldown_secs": 10,
  "agents": {
    "claude": true,
    "codex": true,
    "grok": true,
    "antigravity": true,
    "cursor": true,
    "windsurf": true
  },
  "start_minimized": false,
  "respect_system_mute": true
})";

TEST(SettingsWriters, WriteTheDefaultRecordByteForByte) {
  // Checking the lengths first means an accidental edit to either literal fails here, instead of
  // quietly becoming the new expected text.
  EXPECT_EQ(default_compact.size(), 251U);
  EXPECT_EQ(write_app_config_json(AppConfig{}), default_compact);
  EXPECT_EQ(default_file.size(), 323U);
  EXPECT_EQ(write_pretty_app_config_json(AppConfig{}), default_file);
}

// Pairs a float with the exact text append_f32_json must produce for it.
struct FloatCase {
  float value;
  std::string_view text;
};

TEST(SettingsWriters, WriteVolumesAsTheShortestTextOfTheFloat) {
  using limits = std::numeric_limits<float>;
  // The cases show where the form changes. 1e-6 is still plain "0.000001", but 1e-7 becomes
  // "1e-7". 9999999e6 is still plain, but 1e13 becomes "1e+13", with a plus only on positive
  // exponents. The sign of -0.0 is kept, and non-finite values become null because JSON has no
  // literal for them.
  const FloatCase cases[] = {
      {0.8F, "0.8"},
      {0.35F, "0.35"},
      {1.0F, "1.0"},
      {2.0F, "2.0"},
      {0.0F, "0.0"},
      {-0.0F, "-0.0"},
      {100.0F, "100.0"},
      {123.456F, "123.456"},
      {-0.25F, "-0.25"},
      {16777216.0F, "16777216.0"},
      {1e-6F, "0.000001"},
      {1.25e-6F, "0.00000125"},
      {1e-7F, "1e-7"},
      {-2.5e-8F, "-2.5e-8"},
      {9999999e6F, "9999999000000.0"},
      {1e13F, "1e+13"},
      {1.5e13F, "1.5e+13"},
      {limits::max(), "3.4028235e+38"},
      // Its shortest digits, 7.038531e-26, come back by way of a double as the
      // float next to it, so it takes one digit more.
      {std::bit_cast<float>(0x15ae43fdU), "7.0385307e-26"},
      {limits::denorm_min(), "1e-45"},
      {limits::infinity(), "null"},
      {-limits::infinity(), "null"},
      {limits::quiet_NaN(), "null"},
  };
  // Each case starts from an empty string, so the expected text also shows that append_f32_json
  // adds the number alone, with no separator.
  for (const auto& c : cases) {
    std::string text;
    append_f32_json(text, c.value);
    EXPECT_EQ(text, c.text);
  }
}

TEST(SettingsWriters, BothWritersShowChangedValuesInPlace) {
  AppConfig config;
  config.global_volume = 0.35F;
  config.finished_volume = read_app_config_json(R"({"finished_volume":1e39})")->finished_volume;
  config.cooldown_secs = std::numeric_limits<std::uint64_t>::max();
  config.agents.grok = false;
  const std::string compact = write_app_config_json(config);
  // Each search includes the neighbouring key, so the value is checked at its own member and the
  // member order is checked with it.
  EXPECT_NE(compact.find(R"("global_volume":0.35,"finished_volume":null,)"), std::string::npos) << compact;
  EXPECT_NE(compact.find(R"("cooldown_secs":18446744073709551615,)"), std::string::npos) << compact;
  EXPECT_NE(compact.find(R"("codex":true,"grok":false,)"), std::string::npos) << compact;
  const std::string pretty = write_pretty_app_config_json(config);
  EXPECT_NE(pretty.find("\n  \"global_volume\": 0.35,\n  \"finished_volume\": null,\n"), std::string::npos) << pretty;
  EXPECT_NE(pretty.find("\n    \"grok\": false,\n"), std::string::npos) << pretty;
}

TEST(SettingsWriters, AgentTogglesJoinAnyCompactObject) {
  std::string text;
  CompactObjectWriter object(text);
  object.bool_member("running", true);
  AgentToggles toggles;
  toggles.claude = false;
  toggles.windsurf = false;
  // Writes a named nested object into an object that is already open, so the members before and
  // after it keep their commas and their order.
  write_agent_toggles_json(object, "agents", toggles);
  object.u64_member("count", 2);
  object.end();
  EXPECT_EQ(text, R"({"running":true,"agents":{"claude":false,"codex":true,"grok":true,"antigravity":true,)"
                  R"("cursor":true,"windsurf":false},"count":2})");
}

TEST(SettingsWriters, EveryWrittenTextReadsBackToTheSameRecord) {
  // The records cover both booleans, zero and negative zero, the smallest subnormal, the largest
  // float, the largest cooldown, and the float whose shortest digits need one more.
  const AppConfig records[] = {
      AppConfig{},
      AppConfig{false, 0.0F, -0.0F, 1e-7F, 0, {false, true, false, true, false, true}, true, false},
      AppConfig{true, 3.4028235e38F, 1.5e13F, 1e-45F, std::numeric_limits<std::uint64_t>::max(), {}, false, true},
      AppConfig{true, 0.1F, 0.35F, -123.456F, 3, {false, false, false, false, false, false}, false, false},
      AppConfig{true, std::bit_cast<float>(0x15ae43fdU), std::bit_cast<float>(0x95ae43fdU), 0.5F, 10, {}, false, true},
  };
  for (const auto& record : records) {
    // Each record is written both ways, and each text is read by both readers, so four reads per
    // record must agree.
    for (const std::string& text : {write_app_config_json(record), write_pretty_app_config_json(record)}) {
      SCOPED_TRACE(text);
      const auto from_text = read_app_config_json(text);
      const auto from_value = read_app_config_value(nlohmann::json::parse(text));
      ASSERT_TRUE(from_text.has_value()) << from_text.error();
      ASSERT_TRUE(from_value.has_value()) << from_value.error();
      EXPECT_EQ(*from_text, record);
      EXPECT_EQ(*from_value, record);
      // The second record holds -0.0 in finished_volume; a comparison of float values alone would
      // not show a lost sign, since -0.0 == 0.0.
      EXPECT_EQ(std::signbit(from_text->finished_volume), std::signbit(record.finished_volume));
    }
  }
}

// A spread of float bit patterns of every magnitude, both signs and subnormals.
TEST(SettingsWriters, EveryFiniteVolumeReadsBackBitForBit) {
  // The counter is 64-bit so that the bound 0xFFFFFFFF can be reached without wrapping; the stride
  // samples the whole 32-bit range in about 107,000 steps.
  for (std::uint64_t pattern = 0; pattern <= 0xFFFFFFFFU; pattern += 40009) {
    const auto volume = std::bit_cast<float>(static_cast<std::uint32_t>(pattern));
    // Infinities and NaNs are written as null and cannot come back as the same bits, so they are
    // skipped.
    if (!std::isfinite(volume)) {
      continue;
    }
    std::string text = "[true,";
    append_f32_json(text, volume);
    text += ']';
    const auto read = read_app_config_json(text);
    ASSERT_TRUE(read.has_value()) << text;
    // Comparing bit patterns rather than float values also catches a lost sign on zero and any
    // change of the last bit.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(read->global_volume), std::bit_cast<std::uint32_t>(volume)) << text;
  }
}

}  // namespace
}  // namespace quorvel::settings
