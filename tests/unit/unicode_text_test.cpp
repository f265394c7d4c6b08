/*
 * Tests to_lower, trim_white_space and is_white_space: lowering uses full Unicode case mappings
 * whatever the process locale, and trimming strips Unicode White_Space from both ends only.
 */
#include "util/unicode_text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace quorvel::util {
namespace {

TEST(UnicodeText, LowerCasesFullyWithRootRules) {
  // Full mappings can change length: İ's two bytes lower to three, and a sigma ending a word takes
  // its final form.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"CLAUDE.EXE", "claude.exe"},
      {"Task Complete", "task complete"},
      {"\xc3\x84GYPTEN", "\xc3\xa4gypten"},                      // Ä
      {"\xc4\xb0stanbul", "i\xcc\x87stanbul"},                   // İ lowers to i + combining dot
      {"\xce\xa3\xce\x91\xce\xa3", "\xcf\x83\xce\xb1\xcf\x82"},  // final sigma
      {"", ""},
  };
  for (const auto& [upper, lower] : cases) {
    EXPECT_EQ(to_lower(upper), lower) << upper;
  }
}

TEST(UnicodeText, IgnoresTheProcessLocale) {
  if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no Turkish locale on this machine";
  }
  EXPECT_EQ(to_lower("I"), "i");
  // Restores the C locale so later tests in the process do not run under the Turkish one.
  std::setlocale(LC_ALL, "C");
}

TEST(UnicodeText, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\"codex.exe\"\r\n"), "\"codex.exe\"");
  EXPECT_EQ(trim_white_space("\xe2\x80\x83"
                             "4242\xc2\xa0"),
            "4242");  // em space, no-break space
  EXPECT_EQ(trim_white_space("\xe2\x80\x8b"
                             "x"),
            "\xe2\x80\x8b"
            "x");  // zero width space is not White_Space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'a'));
}

}  // namespace
}  // namespace quorvel::util
