/*
 * Tests the path helpers that give a file's name, stem and extension as text, each empty when that
 * part is missing or not UTF-8. Also tests passes_file_filter, which accepts a path by its
 * lower-cased extension or by a word found in its lower-cased name.
 */
#include "detection/common/file_name.h"

#include <gtest/gtest.h>

#include <array>

namespace quorvel::detection {
namespace {

using namespace std::string_view_literals;

struct NameCase {
  const char* path;
  std::optional<std::string> name;
  std::optional<std::string> stem;
  std::optional<std::string> extension;
};

TEST(FileName, SplitsNameStemAndExtension) {
  // A leading dot begins a name, not an extension, so ".jsonl" has none, while a trailing dot
  // gives an empty extension and a stem without the dot.
  const NameCase cases[] = {
      {"/a/b/a.b.jsonl", "a.b.jsonl", "a.b", "jsonl"},
      {"/a/.jsonl", ".jsonl", ".jsonl", std::nullopt},
      {"/a/log.", "log.", "log", ""},
      {"/a/.claude", ".claude", ".claude", std::nullopt},
      {"rollout-1.jsonl", "rollout-1.jsonl", "rollout-1", "jsonl"},
      {"/a/README", "README", "README", std::nullopt},
      {"/a/bad\xff.log", std::nullopt, std::nullopt, "log"},  // each part is judged on its own
      {"/a/name.\xff", std::nullopt, "name", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name_text(c.path), c.name) << c.path;
    EXPECT_EQ(file_stem_text(c.path), c.stem) << c.path;
    EXPECT_EQ(file_extension_text(c.path), c.extension) << c.path;
  }
}

TEST(FileFilter, ComparesTheLowerCasedExtensionAndSearchesTheLowerCasedName) {
  constexpr std::array extensions = {"log"sv, "jsonl"sv};
  constexpr std::array words = {"session"sv, "hook"sv};
  // ".log" has no extension and "log." an empty one, so neither passes; "jsonl" is only a name and
  // holds neither word.
  const std::pair<const char*, bool> cases[] = {
      {"/x/app.LOG", true},
      {"/x/a.b.jsonl", true},
      {"/x/My-Session.txt", true},
      {"/x/HOOKS", true},
      {"/x/notes.txt", false},
      {"/x/.log", false},
      {"/x/log.", false},
      {"/x/jsonl", false},
      {"/x/\xff-session.md", false},
      {"/x/S\xc3\x89SSION.md", false},  // É lower-cases to é, not e
  };
  for (const auto& [path, passes] : cases) {
    EXPECT_EQ(passes_file_filter(path, extensions, words), passes) << path;
  }
}

}  // namespace
}  // namespace quorvel::detection
