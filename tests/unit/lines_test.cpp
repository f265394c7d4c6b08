/*
 * split_lines cuts at each LF and drops exactly one CR just before it. Other CRs stay in the line,
 * and a final LF adds no empty line. is_blank_line accepts only empty text or text made entirely
 * of Unicode White_Space.
 */
#include "detection/common/lines.h"

#include <gtest/gtest.h>

namespace quorvel::detection {
namespace {

using Lines = std::vector<std::string_view>;

TEST(SplitLines, CutsAtLfAndDropsOneCrBeforeIt) {
  const std::pair<std::string_view, Lines> cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\ntwo", {"one", "two"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\r\n", {"a\r"}},
      {"a\rb\n", {"a\rb"}},
      {"tail\r", {"tail\r"}},
      {"\n\nx", {"", "", "x"}},
      {"\r\n", {""}},
  };
  for (const auto& [text, lines] : cases) {
    EXPECT_EQ(split_lines(text), lines) << ::testing::PrintToString(std::string(text));
  }
}

TEST(BlankLine, MeansEmptyOrOnlyUnicodeWhiteSpace) {
  EXPECT_TRUE(is_blank_line(""));
  EXPECT_TRUE(is_blank_line(" \t\r\v\f"));
  EXPECT_TRUE(is_blank_line("\xc2\xa0\xe3\x80\x80\xe2\x80\xa8"));  // NBSP, ideographic space, line separator
  EXPECT_FALSE(is_blank_line("\xe2\x80\x8b"));                     // zero width space is not White_Space
  EXPECT_FALSE(is_blank_line("  x  "));
}

}  // namespace
}  // namespace quorvel::detection
