/*
 * Tests two readers of AppConfig. read_app_config_json parses text itself, and
 * read_app_config_value takes a value already parsed by nlohmann::json. Results are compared as
 * write_app_config_json output. Both readers accept an object by field name or an array by
 * position, and fill omitted fields with defaults. The value form reports typed errors, while the
 * text form also rejects faults only raw text can have, such as duplicate known keys, trailing
 * bytes and out-of-range numbers, and skips deep nesting without recursing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "settings/compact_writer.h"
#include "settings/record_fields.h"
#include "settings/text_reader.h"
#include "settings/value_reader.h"

namespace quorvel::settings {
namespace {

using nlohmann::json;

template <typename Change>
AppConfig defaults_with(Change change) {
  // Starts from a default AppConfig, so each row states only what differs from the defaults.
  AppConfig config;
  change(config);
  return config;
}

const AppConfig defaults;

// A read record shown as its compact text, so a mismatch reads plainly.
std::string shown(const std::expected<AppConfig, std::string>& read) {
  // An unexpected failure shows its message, prefixed with error:, instead of a bare false.
  return read ? write_app_config_json(*read) : "error: " + read.error();
}

struct ReadCase {
  std::string text;
  AppConfig expected;
};

// Both forms accept these and agree on the record.
TEST(SettingsReaders, BothFormsReadObjectsAndArraysWithDefaultsForTheRest) {
  constexpr float infinity = std::numeric_limits<float>::infinity();
  const ReadCase cases[] = {
      {"{}", defaults},
      {"[]", defaults},
      {" \t\r\n{} \n\n", defaults},
      {R"({"agents":{"claude":false}})", defaults_with([](AppConfig& c) { c.agents.claude = false; })},
      {R"({"agents":[false,true]})", defaults_with([](AppConfig& c) { c.agents.claude = false; })},
      {"[false,0.5]", defaults_with([](AppConfig& c) {
         // A top-level array is read by position: the first element is enabled and the second is
         // global_volume.
         c.enabled = false;
         c.global_volume = 0.5F;
       })},
      {R"({"Enabled":false,"enabled ":false})", defaults},
      {R"({"cooldown_secs":0,"global_volume":2})", defaults_with([](AppConfig& c) {
         // No range is enforced, so a zero cooldown and a volume of 2 are kept.
         c.cooldown_secs = 0;
         c.global_volume = 2.0F;
       })},
      {R"({"global_volume":1e39,"finished_volume":-1e39,"permission_volume":-0.25})", defaults_with([](AppConfig& c) {
         // 1e39 exceeds float, so it is read as infinity, or as negative infinity for -1e39.
         c.global_volume = infinity;
         c.finished_volume = -infinity;
         c.permission_volume = -0.25F;
       })},
      {R"({"cooldown_secs":18446744073709551615})",
       defaults_with([](AppConfig& c) { c.cooldown_secs = std::numeric_limits<std::uint64_t>::max(); })},
      {R"({"x":{"enabled":false,"deep":[1,{"y":null}]},"x":2,"respect_system_mute":false})",
       defaults_with([](AppConfig& c) { c.respect_system_mute = false; })},
      {R"([false,0.1,0.2,0.3,7,[true,false,true,false,true,false],true,false])",
       AppConfig{false, 0.1F, 0.2F, 0.3F, 7, {true, false, true, false, true, false}, true, false}},
  };
  // Unknown keys are ignored whatever they hold, including keys differing only in case or trailing
  // space, and a repeated unknown "x".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shown(read_app_config_json(c.text)), write_app_config_json(c.expected));
    EXPECT_EQ(shown(read_app_config_value(json::parse(c.text))), write_app_config_json(c.expected));
  }
}

struct ErrorCase {
  std::string text;
  std::string value_error;
};

// The value form names the fault; the text form only fails.
TEST(SettingsReaders, BothFormsRejectWrongValuesWithTheValueFormsTexts) {
  // -1 is an integer and fails as a value, while 10.0, 1e2 and 7.5 fail as floating point.
  // 18446744073709551616 exceeds u64, so it is read as the double shown. The top-level array takes
  // at most 8 elements and agents at most 6.
  const ErrorCase cases[] = {
      {R"({"enabled":null})", "invalid type: null, expected a boolean"},
      {R"({"start_minimized":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"respect_system_mute":"true"})", R"(invalid type: string "true", expected a boolean)"},
      {R"({"global_volume":"loud"})", R"(invalid type: string "loud", expected f32)"},
      {R"({"finished_volume":[]})", "invalid type: sequence, expected f32"},
      {R"({"permission_volume":null})", "invalid type: null, expected f32"},
      {R"({"cooldown_secs":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"cooldown_secs":10.0})", "invalid type: floating point `10.0`, expected u64"},
      {R"({"cooldown_secs":1e2})", "invalid type: floating point `100.0`, expected u64"},
      {R"({"cooldown_secs":7.5})", "invalid type: floating point `7.5`, expected u64"},
      {R"({"cooldown_secs":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {R"({"cooldown_secs":{}})", "invalid type: map, expected u64"},
      {R"({"agents":"all"})", R"(invalid type: string "all", expected struct AgentToggles)"},
      {R"({"agents":null})", "invalid type: null, expected struct AgentToggles"},
      {R"({"agents":{"codex":0}})", "invalid type: integer `0`, expected a boolean"},
      {R"({"agents":[true,null]})", "invalid type: null, expected a boolean"},
      {R"([true,0.8,1,1,10,{},false,true,null])", "invalid length 9, expected fewer elements in array"},
      {R"({"agents":[true,true,true,true,true,true,true]})", "invalid length 7, expected fewer elements in array"},
      {R"([true,0.8,1,1,10,{},false,true,[[1]],{}])", "invalid length 10, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct AppConfig"},
      {R"("x")", R"(invalid type: string "x", expected struct AppConfig)"},
      {"5", "invalid type: integer `5`, expected struct AppConfig"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto from_value = read_app_config_value(json::parse(c.text));
    ASSERT_FALSE(from_value.has_value());
    EXPECT_EQ(from_value.error(), c.value_error);
    EXPECT_FALSE(read_app_config_json(c.text).has_value());
  }
}

TEST(SettingsReaders, TextFormRejectsWhatOnlyTextCanGetWrong) {
  // These fail as text: no value, a repeated known key, bytes after the value, a BOM, 1e400 even
  // under an unknown key, malformed syntax, and a stray \xff byte inside a string.
  const std::string cases[] = {
      "",
      " \n\t",
      R"({"enabled":true,"enabled":true})",
      R"({"agents":{"claude":true,"claude":true}})",
      "{} x",
      "{}{}",
      std::string("{}\0", 3),
      "\xEF\xBB\xBF{}",
      R"({"global_volume":1e400})",
      R"({"unknown":-1e400})",
      R"({"unknown":[1,}]})",
      R"({"enabled":true,})",
      "{'enabled':true}",
      R"({"enabled":tru})",
      R"({"x":"\xff"})",
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(read_app_config_json(text).has_value()) << ::testing::PrintToString(text);
  }
  EXPECT_EQ(read_app_config_json(R"({"cooldown_secs":5,"cooldown_secs":5})").error(),
            "duplicate field `cooldown_secs`");
}

TEST(SettingsReaders, TextFormSkipsNestingOfAnyDepthWithoutRecursing) {
  // 200000 open brackets would exhaust the stack of a recursive skipper. The nested array still
  // counts as one element, so as a ninth array element it is too many, and unclosed nesting fails.
  const std::size_t depth = 200000;
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(shown(read_app_config_json(R"({"x":)" + nested + R"(,"enabled":false})")),
            write_app_config_json(defaults_with([](AppConfig& c) { c.enabled = false; })));
  EXPECT_FALSE(read_app_config_json("[true,0.8,1,1,10,{},false,true," + nested + "]").has_value());
  EXPECT_FALSE(read_app_config_json(R"({"x":)" + std::string(depth, '[') + "}").has_value());
}

TEST(SettingsReaders, KeysMatchWholeAndCaseSensitive) {
  // Indices follow the positional order, so cooldown_secs is element 4 of the array form,
  // respect_system_mute element 7, and windsurf element 5 of agents.
  EXPECT_EQ(match_app_config_key("cooldown_secs"), 4U);
  EXPECT_EQ(match_app_config_key("respect_system_mute"), 7U);
  EXPECT_EQ(match_agent_toggles_key("windsurf"), 5U);
  for (const char* key : {"Enabled", "enabled ", "enable", "", "claude"}) {
    EXPECT_EQ(match_app_config_key(key), std::nullopt) << key;
  }
  EXPECT_EQ(match_agent_toggles_key("Claude"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::settings
