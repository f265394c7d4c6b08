/*
 * Tests describe_json_value, which names a JSON value's kind and shows the value the way the error
 * texts need. It also tests the three error builders. Floats print as full decimals with at least
 * one fractional digit, and strings are quoted with escapes for control and non-printing
 * characters.
 */
#include "util/json_errors.h"

#include <gtest/gtest.h>

namespace quorvel::util {
namespace {

using nlohmann::json;

struct DescribeCase {
  json value;
  std::string described;
};

TEST(JsonErrors, DescribesEachKindOfValue) {
  // Integers above the signed range print as unsigned, floats never use an exponent (1e21 prints
  // all 22 digits), and -0.0 keeps its sign.
  const DescribeCase cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {json::parse("5"), "integer `5`"},
      {json::parse("-1"), "integer `-1`"},
      {json::parse("18446744073709551615"), "integer `18446744073709551615`"},
      {7.5, "floating point `7.5`"},
      {10.0, "floating point `10.0`"},
      {-0.0, "floating point `-0.0`"},
      {0.1, "floating point `0.1`"},
      {1e-7, "floating point `0.0000001`"},
      {1e21, "floating point `1000000000000000000000.0`"},
      {1e300, "floating point `1" + std::string(300, '0') + ".0`"},
      {json::array({1}), "sequence"},
      {json::object(), "map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_json_value(c.value), c.described) << c.value.dump();
  }
}

TEST(JsonErrors, QuotesStringsAsRustDebugDoes) {
  const DescribeCase cases[] = {
      {"all", R"(string "all")"},
      {"", R"(string "")"},
      {"say \"hi\" \\ it's", R"(string "say \"hi\" \\ it's")"},
      {std::string("\t\r\n\0", 4), R"(string "\t\r\n\0")"},
      {"\x01\x1f\x7f", R"(string "\u{1}\u{1f}\u{7f}")"},
      {"gr\xc3\xbc\xc3\x9f \xf0\x9f\x94\x8a", "string \"gr\xc3\xbc\xc3\x9f \xf0\x9f\x94\x8a\""},  // shown as is
      {"a\xc2\xa0z", R"(string "a\u{a0}z")"},                                                     // no-break space
      {"\xe2\x80\x8b\xe2\x80\xa8", R"(string "\u{200b}\u{2028}")"},  // format, line separator
      {"e\xcc\x81", R"(string "e\u{301}")"},                         // combining mark
      {"\xee\x80\x80", R"(string "\u{e000}")"},                      // private use
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_json_value(c.value), c.described) << c.value.dump();
  }
}

TEST(JsonErrors, FormsTheThreeErrorTexts) {
  // Type and value errors follow "invalid type|value: <description>, expected <what>", and the
  // length error puts the bare number in place of a description.
  EXPECT_EQ(invalid_type_error(json::parse("5"), "a string"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(invalid_value_error(json::parse("-1"), "u64"), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(invalid_length_error(9, "fewer elements in array"), "invalid length 9, expected fewer elements in array");
}

}  // namespace
}  // namespace quorvel::util
