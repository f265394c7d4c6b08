#include "detection/common/json_line.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/json_reference.h"
#include "util/utf8.h"

namespace quorvel::detection {
namespace {

using namespace std::string_view_literals;

constexpr std::array kKeys = {"type"sv, "event"sv, "tool_calls"sv};
constexpr std::array kInnerKeys = {"type"sv, "role"sv};
constexpr JsonKeys kLookup{.keys = kKeys, .inner = "payload", .inner_keys = kInnerKeys};

TEST(JsonLine, IsExactlyOneValueWithJsonWhiteSpaceAround) {
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"type":"stop"})", true},
      {" \t{\"a\":1}\r ", true},
      {"[1,2]", true},
      {"\"text\"", true},
      {"42", true},
      {R"({"a":1} trailing)", false},
      {R"({"a":1}{"b":2})", false},
      {R"({"a":)", false},
      {"\xc2\xa0{}", false},             // NBSP is not JSON white space
      {"{\"a\":1}\0trailing"sv, false},  // a NUL byte does not end the line
      {"{\"a\":1}\0"sv, false},
      {"\xEF\xBB\xBF{\"type\":\"stop\"}", false},  // nor does a byte-order mark belong to it
      {"\xEF\xBB\xBF", false},
      {" \xEF\xBB\xBF{}", false},
      {R"({"a":"\uFEFF"})", true},  // the mark as a character inside a string is text
      {"plain text", false},
      {"", false},
  };
  for (const auto& [line, is_json] : cases) {
    EXPECT_EQ(read_json_line(line, kLookup).has_value(), is_json) << line;
  }
}

TEST(JsonLine, FirstKeyTextTakesTheFirstPresentKeyAndOnlyAString) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {R"({"type":"stop","event":"x"})", "stop"},
      {R"({"event":"done"})", "done"},
      {R"({"type":1,"event":"stop"})", std::nullopt},  // a present non-string ends the look-up
      {R"({"type":null,"event":"stop"})", std::nullopt},
      {R"({"type":{"a":"b"},"event":"stop"})", std::nullopt},
      {R"({"Type":"stop"})", std::nullopt},      // keys are exact
      {R"({"t\u0079pe":"st\u006Fp"})", "stop"},  // as the escapes spell them
      {R"({"other":"x"})", std::nullopt},
      {R"(["type","stop"])", std::nullopt},
      {R"({"nested":{"type":"stop"}})", std::nullopt},  // top-level members only
      {R"([{"type":"stop"}])", std::nullopt},
      {R"({"type":"first","type":"last"})", "last"},  // a key given twice counts with its last value
      {R"({"type":"first","type":2,"event":"x"})", std::nullopt},
  };
  for (const auto& [line, text] : cases) {
    const auto look = read_json_line(line, kLookup);
    ASSERT_TRUE(look) << line;
    EXPECT_EQ(look->members.first_key_text({"type", "event"}), text) << line;
  }
}

TEST(JsonLine, MembersKeepTheirTypeAndTheInnerObjectItsOwnKeys) {
  struct Case {
    std::string_view line;
    std::string_view tool_calls;  // as describe_member names it
    std::optional<std::string_view> inner_type;
    bool has_inner;
  };
  const Case cases[] = {
      {R"({"tool_calls":[]})", "empty array", std::nullopt, false},
      {R"({"tool_calls":[ ]})", "empty array", std::nullopt, false},
      {R"({"tool_calls":[[]]})", "array", std::nullopt, false},
      {R"({"tool_calls":[null],"payload":5})", "array", std::nullopt, false},
      {R"({"tool_calls":{},"payload":{"type":"task_complete"}})", "object", "task_complete", true},
      {R"({"payload":{"role":"assistant","type":"message"},"tool_calls":true})", "other", "message", true},
      {R"({"payload":{"x":{"type":"deep"},"y":[{"type":"deeper"}]}})", "absent", std::nullopt, true},
      {R"({"payload":{"type":"first"},"payload":{"role":"r"}})", "absent", std::nullopt, true},  // the last one
      {R"({"payload":{"type":"first"},"payload":"text"})", "absent", std::nullopt, false},
      {R"({"outer":{"payload":{"type":"x"}}})", "absent", std::nullopt, false},  // top-level members only
  };
  for (const auto& [line, tool_calls, inner_type, has_inner] : cases) {
    const auto look = read_json_line(line, kLookup);
    ASSERT_TRUE(look) << line;
    EXPECT_EQ(testing::describe_member(look->members.find("tool_calls")), tool_calls) << line;
    ASSERT_EQ(look->inner.has_value(), has_inner) << line;
    if (has_inner) {
      EXPECT_EQ(look->inner->first_key_text({"type"}), inner_type) << line;
    }
  }
}

// The look-up agrees with a tree of the whole value on the fuzz targets' seed
// lines and on a few thousand lines bred from them by random edits that keep
// close to JSON: the parser's events for duplicate keys, nesting, escapes and
// broken text are all taken the way the tree takes them.
TEST(JsonLine, AgreesWithATreeOfTheWholeValue) {
  std::vector<std::string> seeds = {
      R"({"type":"event_msg","payload":{"type":"task_complete","role":"assistant"},"tool_calls":[]})",
      R"({"type":"PLANNER_RESPONSE","tool_calls":[{"name":"edit"}],"event":null})",
      R"([{"type":"x"},{"payload":{"type":"y"}}])",
      R"({"t\u0079pe":"\ud83d\ude00","type":1.5e3,"event":[true,false]})",
  };
  for (const auto& folder : std::filesystem::directory_iterator(QUORVEL_SOURCE_DIR "/tests/fuzz/corpus")) {
    for (const auto& seed : std::filesystem::directory_iterator(folder.path())) {
      seeds.push_back(testing::read_file(seed.path()));
    }
  }
  const std::array<std::string_view, 30> pieces = {"{",
                                                   "}",
                                                   "[",
                                                   "]",
                                                   ",",
                                                   ":",
                                                   "\"",
                                                   "\\",
                                                   "\"type\":",
                                                   "\"payload\":{",
                                                   "\"tool_calls\":[",
                                                   "[]",
                                                   "{}",
                                                   "1e400",
                                                   "-0",
                                                   "\\u0074",
                                                   "\\ud800",
                                                   "\xEF\xBB\xBF",
                                                   "\xC0\x80",
                                                   "\xED\xA0\x80",
                                                   "\xF4\x90\x80\x80",
                                                   "\0"sv,
                                                   "1.7976931348623157e308",
                                                   "17976931348623158079e289",
                                                   "17976931348623158080e289",
                                                   "0.000e99999999999999999999",
                                                   "-1e-99999999999999999999",
                                                   "18446744073709551616",
                                                   "E+",
                                                   "."};
  constexpr std::array member_keys = {R"("type")"sv,    R"("event")"sv, R"("tool_calls")"sv,
                                      R"("payload")"sv, R"("role")"sv,  R"("other")"sv};
  // Numbers either side of the largest finite double (past it the line is no JSON), and zeros and tiny
  // numbers with huge exponents.
  constexpr std::array member_values = {
      R"("task_complete")"sv,
      "1"sv,
      "[]"sv,
      "[1]"sv,
      "{}"sv,
      R"({"type":"t"})"sv,
      "null"sv,
      R"({"role":[]})"sv,
      "-1.7976931348623158e308"sv,
      "0.017976931348623158079e310"sv,
      "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977"
      "587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845"
      "817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559"
      "699508093042880177904174497791.999"sv,
      "1797693134862315807937289714053034150799e269"sv,
      "17976931348623158080e289"sv,
      "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977"
      "587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845"
      "817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559"
      "699508093042880177904174497792"sv,
      "-1e309"sv,
      "9.99e307"sv,
      "0e400"sv,
      "0.0001e-400"sv,
      "1E+308"sv,
      "99999999999999999999999999999"sv};
  std::mt19937 random(20250611);  // fixed: the same lines on every run
  const auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
  // A member put at the front of an object keeps a JSON line JSON.
  const auto add_member = [&](std::string& line) {
    const std::size_t brace = line.find('{', pick(line.size() + 1));
    if (brace != std::string::npos) {
      line.insert(brace + 1, std::string(member_keys[pick(member_keys.size())]) + ":" +
                                 std::string(member_values[pick(member_values.size())]) + ",");
    }
  };
  const auto edit = [&](std::string& line) {
    const std::size_t at = pick(line.size() + 1);
    switch (pick(4)) {
      case 0:
        line.insert(at, pieces[pick(pieces.size())]);
        break;
      case 1:
        line.erase(at, 1 + pick(4));
        break;
      case 2:
        line.insert(at, line.substr(pick(line.size() + 1), 1 + pick(12)));  // a piece of itself again
        break;
      default:
        line.resize(at);
    }
  };
  for (const auto& seed : seeds) {
    for (int round = 0; round < 400; ++round) {
      std::string line = seed;
      for (std::size_t edits = 1 + pick(4); edits > 0; --edits) {
        if (round % 2 == 0) {
          add_member(line);
        } else {
          edit(line);
        }
      }
      const auto difference = testing::json_look_difference(line, kLookup);
      ASSERT_FALSE(difference) << *difference << " in: " << line;
      const std::size_t cut = pick(line.size() + 1);
      const auto cut_difference = testing::json_look_difference(line, kLookup, cut);
      ASSERT_FALSE(cut_difference) << *cut_difference << " cut at " << cut << " in: " << line;
      // A metadata file is judged without a UTF-8 test of its own, on the strength of this.
      ASSERT_TRUE(!read_json_line(line, kLookup) || util::is_valid_utf8(line)) << "JSON that is not UTF-8: " << line;
    }
  }
}

}  // namespace
}  // namespace quorvel::detection
