#include "detection/common/path_map.h"

#include <gtest/gtest.h>

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;

// Keys compare as paths, component by component: a key is found again by any
// spelling that equals it as a path, and only by those.
TEST(PathMap, FindsAKeyByEverySpellingOfTheSamePath) {
  const std::pair<const char*, const char*> same[] = {
      {"/h/.claude/hooks.log", "/h//.claude///hooks.log"},
      {"//h/a", "/h/a"},
      {"/h/logs/", "/h/logs//"},
      {"rel/x", "rel//x"},
  };
  for (const auto& [key, spelling] : same) {
    PathMap<int> map{{fs::path(key), 1}};
    ASSERT_EQ(fs::path(key), fs::path(spelling));
    EXPECT_TRUE(map.contains(spelling)) << spelling;
  }
  const std::pair<const char*, const char*> different[] = {
      {"/h/a/b", "/h/a/./b"},
      {"/h/logs", "/h/logs/"},
      {"/h/a", "h/a"},
  };
  for (const auto& [key, spelling] : different) {
    PathMap<int> map{{fs::path(key), 1}};
    EXPECT_FALSE(map.contains(spelling)) << spelling;
  }
}

}  // namespace
}  // namespace quorvel::detection
