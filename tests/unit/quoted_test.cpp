#include "util/quoted.h"

#include <gtest/gtest.h>

namespace quorvel::util {
namespace {

TEST(Quoted, EscapesQuotesBackslashesAndControlCharacters) {
  const struct {
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"", R"("")"},
      {"Claude", R"("Claude")"},
      {R"(say "hi" \o/)", R"("say \"hi\" \\o/")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string_view("nul\0end", 7), R"("nul\0end")"},
      {"\x1b[31m\x7f", R"("\u{1b}[31m\u{7f}")"},
      {"c1\u0085 nbsp\u00a0 \u00e9\u00ff", "\"c1\\u{85} nbsp\u00a0 \u00e9\u00ff\""},
      {"bad\xff", "\"bad\uFFFD\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoted(c.text), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace quorvel::util
