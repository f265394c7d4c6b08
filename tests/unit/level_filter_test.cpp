/*
 * Checks LevelFilter::parse together with most_verbose_for and allows. A bare level, in any letter
 * case, covers every target. A target=level item covers that target and its "::" descendants, but
 * not a name that merely starts with it, such as belvik_libx. The longest matching target wins,
 * off gives no level, a bare target means trace, and spaces around items and around '=' are
 * ignored.
 */
#include "logging/level_filter.h"

#include <gtest/gtest.h>

namespace quorvel::logging {
namespace {

struct FilterCase {
  const char* filter;
  const char* target;
  // std::nullopt means the target is given no level at all, so nothing passes for it.
  std::optional<Level> most_verbose;
};

TEST(LevelFilter, ChoosesTheMostSpecificDirectiveOnPathBoundaries) {
  const FilterCase cases[] = {
      {"debug", "belvik_lib", Level::Debug},
      {"WARN", "belvik_lib::detection", Level::Warn},
      {"belvik_lib=debug", "belvik_lib::detection::claude", Level::Debug},
      {"belvik_lib=debug", "other", std::nullopt},
      {"belvik_lib=debug", "belvik_libx", std::nullopt},
      {"error,belvik_lib::detection=trace", "belvik_lib::detection::codex", Level::Trace},
      {"error,belvik_lib::detection=trace", "belvik_lib", Level::Error},
      {"belvik_lib=info,belvik_lib::sound=off", "belvik_lib::sound::player", std::nullopt},
      {"belvik_lib::detection", "belvik_lib::detection", Level::Trace},
      {" info , belvik_lib = warn ", "belvik_lib", Level::Warn},
  };
  for (const auto& c : cases) {
    const auto filter = LevelFilter::parse(c.filter);
    ASSERT_TRUE(filter.has_value()) << c.filter;
    EXPECT_EQ(filter->most_verbose_for(c.target), c.most_verbose) << c.filter << " for " << c.target;
  }
}

TEST(LevelFilter, RejectsTextThatIsNoFilter) {
  // Each text fails: one with only separators, a second '=', an unknown level word, an empty
  // target, a space inside a target, or brackets after a target.
  for (const char* text : {"", " , ", "a=debug=x", "belvik_lib=loud", "=info", "a b", "x[span]=info"}) {
    EXPECT_FALSE(LevelFilter::parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(LevelFilter, InfoAdmitsInfoAndAboveEverywhere) {
  const LevelFilter filter = LevelFilter::info();
  // Debug fails even under a target named elsewhere, because info() has no per-target items.
  EXPECT_FALSE(filter.allows(Level::Debug, "belvik_lib::notification"));
  EXPECT_TRUE(filter.allows(Level::Info, "belvik_lib"));
  EXPECT_TRUE(filter.allows(Level::Error, "anything"));
}

}  // namespace
}  // namespace quorvel::logging
