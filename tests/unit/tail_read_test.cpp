#include "detection/common/tail_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "support/files.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

using testing::append_file;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kReplacement = "\xef\xbf\xbd";
constexpr TailReadRules kWindowedLossy{};
constexpr TailReadRules kWindowedSkip{.shrink = ShrinkRule::ResetAndSkip};
constexpr TailReadRules kWholeStrict{.window = std::nullopt, .decoding = Decoding::Strict};

struct Step {
  enum class Op { Write, Append, Remove, Read } op;
  std::string bytes;                      // written, appended, or the text the read must give
  std::optional<std::uint64_t> offset{};  // after a read: the stored offset, none when not in the map
};

Step write(std::string bytes) { return {Step::Op::Write, std::move(bytes)}; }
Step append(std::string bytes) { return {Step::Op::Append, std::move(bytes)}; }
Step remove() { return {Step::Op::Remove, ""}; }
Step read(std::string text, std::optional<std::uint64_t> offset) { return {Step::Op::Read, std::move(text), offset}; }

struct TailCase {
  const char* name;
  TailReadRules rules;
  std::vector<Step> steps;
};

std::string repeated(std::size_t count, char c = 'x') { return std::string(count, c); }

TEST(TailRead, FollowsTheFileAcrossLooks) {
  const std::size_t window = kTailReadWindow;
  const std::string euro = "\xe2\x82\xac";
  const TailCase cases[] = {
      {"600 KiB arrive in two looks",
       kWindowedLossy,
       {append(repeated(600 * 1024)), read(repeated(window), window), read(repeated(90112), 614400), read("", 614400)}},
      {"a character cut by the window is replaced on both sides",
       kWindowedLossy,
       {append(repeated(window - 1) + euro), read(repeated(window - 1) + std::string(kReplacement), window),
        read(std::string(kReplacement) + std::string(kReplacement), window + 2)}},
      {"truncated, reset-and-read reads the new content at once",
       kWindowedLossy,
       {write("old line\n"), read("old line\n", 9), write("new\n"), read("new\n", 4)}},
      {"truncated, reset-and-skip reads it at the next look",
       kWindowedSkip,
       {write("old line\n"), read("old line\n", 9), write("new\n"), read("", 0), read("new\n", 4)}},
      {"a same-length rewrite is not read",
       kWindowedLossy,
       {write("aaaa\n"), read("aaaa\n", 5), write("bbbb\n"), read("", 5), append("c\n"), read("c\n", 7)}},
      {"strict decoding retries a half-written character",
       kWholeStrict,
       {write("ok\n"), read("ok\n", 3), append("\xe2\x82"), read("", 3), read("", 3), append("\xac\n"),
        read(euro + "\n", 7)}},
      {"strict decoding reads everything at once",
       kWholeStrict,
       {append(repeated(window + 10)), read(repeated(window + 10), window + 10)}},
      {"lossy decoding replaces invalid bytes",
       kWindowedLossy,
       {write(std::string("a\xff\x00z\n", 5)), read("a" + std::string(kReplacement) + std::string("\0z\n", 3), 5)}},
      {"an empty file stays out of the map", kWindowedLossy, {write(""), read("", std::nullopt)}},
      {"a deleted file reads nothing and keeps its offset",
       kWindowedLossy,
       {write("a\n"), read("a\n", 2), remove(), read("", 2), write("longer\n"), read("nger\n", 7)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const auto path = dir.path() / "agent.log";
    const FileOffsets offsets;
    for (const auto& step : c.steps) {
      switch (step.op) {
        case Step::Op::Write:
          write_file(path, step.bytes);
          break;
        case Step::Op::Append:
          append_file(path, step.bytes);
          break;
        case Step::Op::Remove:
          std::filesystem::remove(path);
          break;
        case Step::Op::Read:
          EXPECT_EQ(read_new_text(path, offsets, c.rules), step.bytes);
          EXPECT_EQ(offsets.offset(path), step.offset);
          break;
      }
    }
  }
}

TEST(TailRead, NothingButRegularFilesIsReadAndNothingBlocks) {
  const TempDir dir;
  const auto fifo = dir.path() / "pipe.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = dir.path() / "folder.log";
  std::filesystem::create_directory(folder);
  const FileOffsets offsets;
  for (const auto& path : {fifo, folder, dir.path() / "missing.log"}) {
    EXPECT_EQ(read_new_text(path, offsets, kWindowedLossy), "");
    EXPECT_EQ(offsets.offset(path), std::nullopt);
  }
}

// Random appends between looks of every size around the window: whatever the
// sizes, the looks together give each appended byte exactly once.
TEST(TailRead, LooksNeverLoseOrRepeatAppendedBytes) {
  const TempDir dir;
  const auto path = dir.path() / "model.jsonl";
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> size(0, kTailReadWindow + kTailReadWindow / 2);
  std::uniform_int_distribution<int> letter('a', 'z');
  for (const auto rules : {kWindowedLossy, kWholeStrict}) {
    const FileOffsets offsets;
    std::string appended;
    std::string looked;
    write_file(path, "");
    for (int round = 0; round < 40; ++round) {
      if (random() % 2 == 0) {
        std::string bytes(size(random), static_cast<char>(letter(random)));
        append_file(path, bytes);
        appended += bytes;
      }
      looked += read_new_text(path, offsets, rules);
    }
    while (looked.size() < appended.size()) {
      const auto more = read_new_text(path, offsets, rules);
      ASSERT_FALSE(more.empty());
      looked += more;
    }
    EXPECT_EQ(read_new_text(path, offsets, rules), "");
    EXPECT_TRUE(looked == appended);
  }
}

// Read a piece at a time, a look without a window consumes exactly what the
// whole look would: everything when the new text is UTF-8, nothing when it is
// not, however the pieces cut its characters.
TEST(TailRead, ARangeIsConsumedAsTheWholeLookWouldConsumeIt) {
  const std::string_view appended[] = {
      "plain\n", "caf\xC3\xA9 \xF0\x9F\x98\x80\n", "cut \xE2\x82", "bad \xFF here", "\x80", "\xC0\x80", "\xED\xA0\x80",
      "",
  };
  const TempDir dir;
  const auto path = dir.path() / "events.jsonl";
  for (const auto bytes : appended) {
    for (const std::size_t piece : {4U, 5U, 6U, 7U, 4096U}) {
      write_file(path, "before\n");
      const FileOffsets whole;
      const FileOffsets pieces;
      whole.prime(path);
      pieces.prime(path);
      append_file(path, bytes);
      const std::string text = read_new_text(path, whole, kWholeStrict);
      const auto range = take_new_range(path, pieces, kWholeStrict, piece);
      ASSERT_EQ(range.has_value(), !text.empty()) << bytes << " in pieces of " << piece;
      EXPECT_EQ(pieces.offset(path), whole.offset(path)) << bytes << " in pieces of " << piece;
      if (range) {
        EXPECT_EQ(range->begin, 7U);
        EXPECT_EQ(range->end, 7U + text.size());
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::detection
