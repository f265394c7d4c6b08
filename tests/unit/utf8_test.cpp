/*
 * Tests is_valid_utf8 and to_utf8_lossy against one table, where each invalid input's lossy form
 * puts one U+FFFD in place of each maximal subpart.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace quorvel::util {
namespace {

struct Utf8Case {
  std::string_view bytes;
  bool valid;
  std::string_view lossy;
};

TEST(Utf8, ValidatesAndReplacesMaximalSubparts) {
  using namespace std::string_view_literals;
  // The overlong pair gives two replacements because its lead byte starts no valid sequence; the
  // surrogate gives three because its second byte is barred after that lead; a character cut short
  // is one subpart, so one; the sequence past U+10FFFF gives four. The sv literal keeps the
  // embedded NUL, which is valid.
  const Utf8Case cases[] = {
      {"plain ascii"sv, true, "plain ascii"sv},
      {"gr\xc3\xbc\xc3\x9f"sv, true, "gr\xc3\xbc\xc3\x9f"sv},
      {"\xf0\x9f\x94\x8a"sv, true, "\xf0\x9f\x94\x8a"sv},
      {"a\xffz"sv, false, "a\xef\xbf\xbdz"sv},
      {"\xc0\xaf"sv, false, "\xef\xbf\xbd\xef\xbf\xbd"sv},                  // overlong
      {"\xed\xa0\x80"sv, false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"sv},  // surrogate
      {"\xe2\x82"sv, false, "\xef\xbf\xbd"sv},                              // cut short
      {"\xf4\x90\x80\x80"sv, false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"sv},
      {"\0zero"sv, true, "\0zero"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(to_utf8_lossy(c.bytes), c.lossy) << ::testing::PrintToString(std::string(c.bytes));
  }
}

}  // namespace
}  // namespace quorvel::util
