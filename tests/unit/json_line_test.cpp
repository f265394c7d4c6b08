#include "detection/common/json_line.h"

#include <gtest/gtest.h>

namespace quorvel::detection {
namespace {

TEST(JsonLine, IsExactlyOneValueWithJsonWhiteSpaceAround) {
  using namespace std::string_view_literals;
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"type":"stop"})", true},
      {" \t{\"a\":1}\r ", true},
      {"[1,2]", true},
      {"\"text\"", true},
      {"42", true},
      {R"({"a":1} trailing)", false},
      {R"({"a":1}{"b":2})", false},
      {R"({"a":)", false},
      {"\xc2\xa0{}", false},  // NBSP is not JSON white space
      {"{\"a\":1}\0trailing"sv, false},  // a NUL byte does not end the line
      {"{\"a\":1}\0"sv, false},
      {"plain text", false},
      {"", false},
  };
  for (const auto& [line, is_json] : cases) {
    EXPECT_EQ(parse_json_line(line).has_value(), is_json) << line;
  }
}

TEST(FirstKeyText, TakesTheFirstPresentKeyAndOnlyAString) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {R"({"type":"stop","event":"x"})", "stop"},
      {R"({"event":"done"})", "done"},
      {R"({"type":1,"event":"stop"})", std::nullopt},  // a present non-string ends the look-up
      {R"({"type":null,"event":"stop"})", std::nullopt},
      {R"({"type":{"a":"b"},"event":"stop"})", std::nullopt},
      {R"({"Type":"stop"})", std::nullopt},  // keys are exact
      {R"({"other":"x"})", std::nullopt},
      {R"(["type","stop"])", std::nullopt},
      {R"({"nested":{"type":"stop"}})", std::nullopt},  // top-level members only
  };
  for (const auto& [line, text] : cases) {
    const auto value = parse_json_line(line);
    ASSERT_TRUE(value) << line;
    EXPECT_EQ(first_key_text(*value, {"type", "event"}), text) << line;
  }
}

}  // namespace
}  // namespace quorvel::detection
