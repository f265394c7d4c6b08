#include "detection/common/json_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "detection/common/json_line.h"
#include "support/files.h"
#include "support/json_reference.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

using namespace std::string_view_literals;

constexpr std::array kKeys = {"artifactType"sv, "summary"sv};
constexpr JsonKeys kLookup{.keys = kKeys};

// A file is judged as its whole text would be as one line, however the chunks
// fall: across a byte-order mark, a NUL byte, a character or a token.
TEST(JsonFile, ReadInChunksItIsJudgedAsItsWholeTextIs) {
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"artifactType":"ARTIFACT_TYPE_WALKTHROUGH","summary":"Caf\u00e9 done"})", true},
      {"{\"summary\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}\n", true},
      {" \n{\"summary\":[1,{\"artifactType\":\"x\"}]}\r\n\t", true},
      {"\xEF\xBB\xBF{\"summary\":\"done\"}", false},
      {"\xEF\xBB{\"summary\":\"done\"}", false},
      {"{\"summary\":\"done\"}\0"sv, false},
      {"{\"summary\":\"do\0ne\"}"sv, false},
      {"{\"summary\":\"completed \xFF\"}", false},    // not UTF-8
      {"{\"summary\":\"\xC0\x80\"}", false},          // an overlong form
      {"{\"summary\":\"\xED\xA0\x80\"}", false},      // a surrogate
      {"{\"summary\":\"\xF4\x90\x80\x80\"}", false},  // beyond U+10FFFF
      {"{\"summary\":\"\xE2\x82\"}", false},          // cut short
      {R"({"artifactType":"ARTIFACT_TYPE_WALK)", false},
      {R"({"summary":"done"} {})", false},
      {"", false},
  };
  const testing::TempDir dir;
  const auto path = dir.path() / "task.metadata.json";
  for (const auto& [text, is_json] : cases) {
    testing::write_file(path, text);
    const auto line = read_json_line(text, kLookup);
    ASSERT_EQ(line.has_value(), is_json) << text;
    for (const std::size_t chunk : {1U, 2U, 3U, 5U, 64U * 1024U}) {
      const auto file = read_json_file(path, kLookup, chunk);
      ASSERT_EQ(file.has_value(), is_json) << text << " in chunks of " << chunk;
      if (file) {
        for (const auto key : kKeys) {
          EXPECT_EQ(testing::describe_member(file->members.find(key)),
                    testing::describe_member(line->members.find(key)))
              << text << " in chunks of " << chunk;
        }
      }
    }
  }
}

TEST(JsonFile, AnythingButAReadableRegularFileIsNotJson) {
  const testing::TempDir dir;
  EXPECT_FALSE(read_json_file(dir.path() / "missing.metadata.json", kLookup));
  EXPECT_FALSE(read_json_file(dir.path(), kLookup));
  const auto fifo = dir.path() / "fifo.metadata.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_json_file(fifo, kLookup));  // and returns at once: no writer is waited for
}

}  // namespace
}  // namespace quorvel::detection
