/*
 * Tests read_new_text and take_new_range, which return the text appended to a file since the
 * offset a FileOffsets map holds for it. The table-driven test replays a script of writes,
 * appends, removals, clock moves and reads against a fresh file, clock and map, and checks the
 * returned text and stored offset after each read. The ManualClock given to FileOffsets decides
 * when an unfinished last line has stood for kUnfinishedLineWait and may be read as it stands.
 * Other tests check which paths stay noted as unfinished, that non-regular files give nothing,
 * that random appends are seen once each, and that piecewise ranges consume what a whole strict
 * look does.
 */
#include "detection/common/tail_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>

#include "support/files.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

using namespace std::chrono_literals;
using testing::append_file;
using testing::ManualClock;
using testing::TempDir;
using testing::write_file;

// The UTF-8 bytes of U+FFFD, the replacement character that lossy decoding puts in place of bytes
// it cannot decode.
constexpr std::string_view kReplacement = "\xef\xbf\xbd";
// Default rules: a window of kTailReadWindow bytes per look, lossy decoding, and, as the
// truncation cases show, a shrunken file read again from its start in the same look.
constexpr TailReadRules kWindowedLossy{};
// On a shrunken file the offset goes to 0 and the look gives nothing; the new content comes at the
// next look.
constexpr TailReadRules kWindowedSkip{.shrink = ShrinkRule::ResetAndSkip};
// No window, so one look takes every new byte; strict decoding gives nothing for whole lines that
// are not valid UTF-8 and retries a character cut by the file's end.
constexpr TailReadRules kWholeStrict{.window = std::nullopt, .decoding = Decoding::Strict};

// One scripted action: only Read uses offset and only Wait uses wait.
struct Step {
  enum class Op { Write, Append, Remove, Wait, Read } op;
  std::string bytes;                      // written, appended, or the text the read must give
  std::optional<std::uint64_t> offset{};  // after a read: the stored offset, none when not in the map
  std::chrono::milliseconds wait{};       // how far the offsets' clock moves
};

Step write(std::string bytes) { return {Step::Op::Write, std::move(bytes)}; }
Step append(std::string bytes) { return {Step::Op::Append, std::move(bytes)}; }
Step remove() { return {Step::Op::Remove, ""}; }
Step wait(std::chrono::milliseconds by) { return {Step::Op::Wait, "", std::nullopt, by}; }
Step read(std::string text, std::optional<std::uint64_t> offset) { return {Step::Op::Read, std::move(text), offset}; }

struct TailCase {
  const char* name;
  TailReadRules rules;
  std::vector<Step> steps;
};

std::string repeated(std::size_t count, char c = 'x') { return std::string(count, c); }

TEST(TailRead, FollowsTheFileAcrossLooks) {
  // The first case's numbers hold only for a 524288-byte window: 614400 letters minus the 90112
  // left for the second look.
  const std::size_t window = kTailReadWindow;
  // A three-byte character, so a window ending after its first byte leaves two stray bytes for the
  // next look.
  const std::string euro = "\xe2\x82\xac";
  // Window minus 9 bytes with its break, so the window's last 9 bytes cut into the line that
  // follows.
  const std::string long_line = repeated(window - 10) + "\n";
  // In the second case only long_line is given, ending at window − 9; the rest is 101 + 90001
  // bytes, ending at window + 90093. In the growing-line case the wait restarts when growth is
  // seen: 3000ms after the first look is too soon, 2000ms after the look that saw "b" is enough.
  // The deleted file keeps offset 2, so its 7-byte rewrite is not taken as a shrink and gives
  // bytes 2 to 7.
  const TailCase cases[] = {
      {"a line longer than the window arrives a window at a time",
       kWindowedLossy,
       {append(repeated(600 * 1024) + "\n"), read(repeated(window), window), read(repeated(90112) + "\n", 614401),
        read("", 614401)}},
      {"a line the window cuts is read whole at the next look",
       kWindowedLossy,
       {append(long_line + repeated(100, 'y') + "\n" + repeated(90000, 'z') + "\n"), read(long_line, window - 9),
        read(repeated(100, 'y') + "\n" + repeated(90000, 'z') + "\n", window + 90093)}},
      {"a character cut by the window is replaced on both sides",
       kWindowedLossy,
       {append(repeated(window - 1) + euro + "\n"), read(repeated(window - 1) + std::string(kReplacement), window),
        read(std::string(kReplacement) + std::string(kReplacement) + "\n", window + 3)}},
      {"an unfinished last line waits for its line break",
       kWindowedLossy,
       {write("one\n{\"type\":"), read("one\n", 4), wait(1s), append("\"task_complete\"}"), read("", 4), append("\n"),
        read("{\"type\":\"task_complete\"}\n", 29)}},
      {"a last line is read as it stands once the file has not grown for a while",
       kWindowedLossy,
       {write("one\ntwo"), read("one\n", 4), wait(kUnfinishedLineWait - 1ms), read("", 4), wait(1ms), read("two", 7),
        wait(kUnfinishedLineWait), append("\r\nthree"), read("\r\n", 9)}},
      {"a last line that goes on growing goes on waiting",
       kWindowedLossy,
       {write("a"), read("", 0), wait(1500ms), append("b"), read("", 0), wait(1500ms), read("", 0), wait(500ms),
        read("ab", 2)}},
      {"a file found shorter reads its whole lines from its start",
       kWindowedLossy,
       {write("old line\nold tail"), read("old line\n", 9), write("new\nta"), read("new\n", 4),
        wait(kUnfinishedLineWait), read("ta", 6)}},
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
       {append(repeated(window + 10) + "\n"), read(repeated(window + 10) + "\n", window + 11)}},
      {"strict decoding judges only the whole lines",
       kWholeStrict,
       {append("ok\nbad \xff"), read("ok\n", 3), wait(kUnfinishedLineWait), read("", 3)}},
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
    // A fresh folder, clock and map for each case, so no offset, wait or file carries from one
    // case into the next.
    const TempDir dir;
    const auto path = dir.path() / "agent.log";
    const ManualClock clock;
    // Built on the manual clock, so an unfinished line's wait moves only with Wait steps.
    const FileOffsets offsets(clock);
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
        case Step::Op::Wait:
          clock.advance(step.wait);
          break;
        case Step::Op::Read:
          EXPECT_EQ(read_new_text(path, offsets, c.rules), step.bytes);
          // Checked after the read because each look stores the offset it reached; nullopt means
          // the path was never entered.
          EXPECT_EQ(offsets.offset(path), step.offset);
          break;
      }
    }
  }
}

// The files a detector must come back to, though no change is reported: those
// whose last line waits, and only for as long as it waits.
TEST(TailRead, AFileIsNotedWhileItsLastLineWaits) {
  const TempDir dir;
  const ManualClock clock;
  const FileOffsets offsets(clock);
  const auto waiting = dir.path() / "waiting.jsonl";
  const auto gone = dir.path() / "gone.jsonl";
  const auto bad = dir.path() / "bad.jsonl";
  // Each file ends without a line break, so each leaves an unfinished last line.
  write_file(waiting, "{\"type\":");
  write_file(gone, "partial");
  write_file(bad, "ok\nbad \xff");
  EXPECT_EQ(read_new_text(waiting, offsets, kWindowedLossy), "");
  EXPECT_EQ(read_new_text(gone, offsets, kWindowedLossy), "");
  // The strict look gives the valid whole line and leaves the undecodable tail waiting at offset
  // 3.
  EXPECT_EQ(read_new_text(bad, offsets, kWholeStrict), "ok\n");
  // Sorted before comparing, so the order unfinished_paths returns in does not matter.
  auto noted = offsets.unfinished_paths();
  std::ranges::sort(noted);
  EXPECT_EQ(noted, (std::vector{bad, gone, waiting}));

  // A file that went, and a line that cannot be decoded, are not come back to
  // until they change again.
  std::filesystem::remove(gone);
  // The look at a removed path gives nothing and drops it from the noted paths.
  EXPECT_EQ(read_new_text(gone, offsets, kWindowedLossy), "");
  clock.advance(kUnfinishedLineWait);
  // The tail has now stood kUnfinishedLineWait but is not valid UTF-8, so nothing is given and bad
  // is no longer noted.
  EXPECT_EQ(read_new_text(bad, offsets, kWholeStrict), "");
  // waiting was not looked at after the clock moved, so it stays noted until a look gives its
  // line.
  EXPECT_EQ(offsets.unfinished_paths(), std::vector{waiting});

  append_file(waiting, "1}\n");
  EXPECT_EQ(read_new_text(waiting, offsets, kWindowedLossy), "{\"type\":1}\n");
  // Once the line is read whole, no path is left noted.
  EXPECT_FALSE(offsets.has_unfinished_lines());
}

TEST(TailRead, NothingButRegularFilesIsReadAndNothingBlocks) {
  const TempDir dir;
  const auto fifo = dir.path() / "pipe.log";
  // A blocking open of a FIFO for reading waits for a writer, so this path checks that the look
  // declines it without hanging.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = dir.path() / "folder.log";
  std::filesystem::create_directory(folder);
  // No clock is passed, since none of these paths ever holds a waiting line.
  const FileOffsets offsets;
  for (const auto& path : {fifo, folder, dir.path() / "missing.log"}) {
    EXPECT_EQ(read_new_text(path, offsets, kWindowedLossy), "");
    EXPECT_EQ(offsets.offset(path), std::nullopt);
  }
}

// Random appends between looks of every size around the window, lines cut
// anywhere: whatever the sizes, the looks together give each appended byte
// exactly once, and a look that reaches the file's end ends at a line break.
TEST(TailRead, LooksNeverLoseOrRepeatAppendedBytes) {
  const TempDir dir;
  const auto path = dir.path() / "model.jsonl";
  // A fixed seed, so a failing sequence repeats on every run.
  std::mt19937 random(20240611);
  // From nothing up to one and a half windows, so appends fall below, at and above the window.
  std::uniform_int_distribution<std::size_t> size(0, kTailReadWindow + kTailReadWindow / 2);
  std::uniform_int_distribution<int> letter('a', 'z');
  for (const auto rules : {kWindowedLossy, kWholeStrict}) {
    const ManualClock clock;
    const FileOffsets offsets(clock);
    std::string appended;
    std::string looked;
    write_file(path, "");
    for (int round = 0; round < 40; ++round) {
      // About half the rounds append nothing, so looks also meet a file that has not grown.
      if (random() % 2 == 0) {
        std::string bytes(size(random), static_cast<char>(letter(random)));
        if (!bytes.empty()) {
          // One break at a random place in a run of one letter, so lines are cut anywhere.
          bytes[std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random)] = '\n';
        }
        append_file(path, bytes);
        appended += bytes;
      }
      const auto text = read_new_text(path, offsets, rules);
      // The clock never moves in this loop, so a look that reached the end of all appended bytes
      // must stop at a break; a look stopped by the window may end mid-line.
      if (offsets.offset(path) == appended.size()) {
        EXPECT_TRUE(text.empty() || text.ends_with('\n'));
      }
      looked += text;
    }
    // What is left is read window by window; a last line without its break
    // once it has stood.
    for (int empty_looks = 0; looked.size() < appended.size();) {
      // Each move lets a last line that has stood be read as it stands.
      clock.advance(kUnfinishedLineWait);
      const auto more = read_new_text(path, offsets, rules);
      empty_looks = more.empty() ? empty_looks + 1 : 0;
      // One empty look is tolerated; a second in a row means the reads stalled short of the
      // appended bytes, and the assertion ends the loop.
      ASSERT_LT(empty_looks, 2);
      looked += more;
    }
    // With everything taken, one more look gives nothing.
    EXPECT_EQ(read_new_text(path, offsets, rules), "");
    EXPECT_TRUE(looked == appended);
  }
}

// Read a piece at a time, a look without a window consumes exactly what the
// whole look would: its whole lines when they are UTF-8, nothing when they are
// not, however the pieces cut its characters; and so again once an unfinished
// last line has stood long enough to be read as it stands.
TEST(TailRead, ARangeIsConsumedAsTheWholeLookWouldConsumeIt) {
  // Valid lines, a character cut short, a stray byte, a lone continuation byte, an overlong form,
  // a surrogate, nothing at all, and mixes of whole lines with bad or unfinished ones.
  const std::string_view appended[] = {
      "plain\n",
      "caf\xC3\xA9 \xF0\x9F\x98\x80\n",
      "cut \xE2\x82",
      "bad \xFF here",
      "\x80",
      "\xC0\x80",
      "\xED\xA0\x80",
      "",
      "whole\nthen cut \xE2\x82",
      "whole\nthen bad \xFF\n",
      "bad \xFF\nthen whole\n",
      "whole\nlast",
  };
  const TempDir dir;
  const auto path = dir.path() / "events.jsonl";
  for (const auto bytes : appended) {
    // Pieces of 4 to 7 bytes cut multibyte characters at each position; 4096 takes each append in
    // one piece.
    for (const std::size_t piece : {4U, 5U, 6U, 7U, 4096U}) {
      write_file(path, "before\n");
      const ManualClock clock;
      const FileOffsets whole(clock);
      const FileOffsets pieces(clock);
      // Both maps are primed at the same point before the append, so both looks start from one
      // offset.
      whole.prime(path);
      pieces.prime(path);
      append_file(path, bytes);
      // A look at once, then one after kUnfinishedLineWait, when an unfinished last line may be
      // read as it stands.
      for (const auto wait : {0s, kUnfinishedLineWait}) {
        clock.advance(wait);
        // Taken before the read, which moves the offset.
        const auto begin = whole.offset(path);
        const std::string text = read_new_text(path, whole, kWholeStrict);
        const auto range = take_new_range(path, pieces, kWholeStrict, piece);
        // A range exists exactly when the whole look gives text.
        ASSERT_EQ(range.has_value(), !text.empty()) << bytes << " in pieces of " << piece;
        EXPECT_EQ(pieces.offset(path), whole.offset(path)) << bytes << " in pieces of " << piece;
        if (range) {
          EXPECT_EQ(range->begin, begin);
          // Strict decoding passes bytes unchanged, so the text's length is the number of bytes
          // consumed.
          EXPECT_EQ(range->end, *begin + text.size());
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::detection
