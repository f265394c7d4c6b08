/*
 * Checks that settings_from_environment takes colour from NO_COLOR and the filter from
 * QUORVEL_LOG. An unset or empty NO_COLOR, or the byte \xff, leaves colour on, while "1" or "yes"
 * turns it off. A QUORVEL_LOG that is unset, not a filter, or prefixed by \xff yields a filter
 * that admits Info but not Debug.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "logging/log.h"

namespace quorvel::logging {
namespace {

struct EnvironmentCase {
  const char* no_color;  // nullptr: unset
  const char* filter;    // nullptr: unset
  bool colour;
  bool debug_allowed;
};

TEST(LogEnvironment, ReadsColourAndFilter) {
  const EnvironmentCase cases[] = {
      {nullptr, nullptr, true, false},
      {"", "debug", true, true},
      {"1", "not a filter", false, false},
      {"\xff", "belvik_lib=debug", true, true},
      {"yes",
       "\xff"
       "debug",
       false, false},
  };
  for (const auto& c : cases) {
    c.no_color ? setenv("NO_COLOR", c.no_color, 1) : unsetenv("NO_COLOR");
    c.filter ? setenv("QUORVEL_LOG", c.filter, 1) : unsetenv("QUORVEL_LOG");
    const LogSettings settings = settings_from_environment();
    EXPECT_EQ(settings.colour, c.colour) << (c.no_color ? c.no_color : "(unset)");
    EXPECT_EQ(settings.filter.allows(Level::Debug, "belvik_lib"), c.debug_allowed) << (c.filter ? c.filter : "(unset)");
    // This holds in every row, so each fallback filter still admits Info.
    EXPECT_TRUE(settings.filter.allows(Level::Info, "belvik_lib"));
  }
}

}  // namespace
}  // namespace quorvel::logging
