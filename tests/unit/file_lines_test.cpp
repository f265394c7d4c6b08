/*
 * Tests for_each_file_line and trimmed_place against their whole-text counterparts.
 * for_each_file_line reads a byte range of a file in pieces of a given size and reports each
 * line's byte range, plus its text when the line is no longer than the held length. trimmed_place
 * narrows a line's range to the bytes of its trimmed text. Both are compared against split_lines
 * and trim_white_space on files written into a temporary folder.
 */
#include "detection/common/file_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detection/common/lines.h"
#include "support/files.h"
#include "support/temp_home.h"
#include "util/unicode_text.h"

namespace quorvel::detection {
namespace {

using namespace std::string_view_literals;

// Reads bytes [begin, end) of the file; a failed or short read returns a marker text that equals
// no expected value, so it shows up as a mismatch.
std::string bytes_at(const platform::ReadOnlyFile& file, std::uint64_t begin, std::uint64_t end) {
  std::string bytes(end - begin, '\0');
  const auto got = file.read_at(begin, bytes);
  return got && *got == bytes.size() ? bytes : "(read failed)";
}

// Read a piece at a time, the lines are those split_lines cuts from the whole
// text, held or not, wherever the pieces fall: across a CR and its LF, or a line.
TEST(FileLines, CutAsTheWholeTextIsCutWhereverThePiecesFall) {
  const std::string_view texts[] = {
      "",
      "one",
      "one\n",
      "one\ntwo\n\nthree",
      "crlf\r\nlines\r\n\r\nlast\r",
      "\n\n\r\n",
      "a long line of thirty-two bytes\nshort\nanother long line, thirty bytes",
  };
  const testing::TempDir dir;
  const auto path = dir.path() / "lines.jsonl";
  for (const auto text : texts) {
    testing::write_file(path, text);
    const auto file = platform::ReadOnlyFile::open(path);
    ASSERT_TRUE(file);
    // Pieces of 1 to 3 bytes split CRLF pairs and lines, while 4096 takes every text in one read.
    for (const std::size_t piece : {1U, 2U, 3U, 7U, 4096U}) {
      // 0 holds only empty lines, and 4 and 5 fall either side of five-byte lines such as "three"
      // and "short".
      for (const std::size_t longest : {0U, 1U, 4U, 5U, 4096U}) {
        std::vector<std::string> lines;
        ASSERT_TRUE(for_each_file_line(*file, 0, text.size(), piece, longest, [&](const FileLine& line) {
          const auto at = bytes_at(*file, line.begin, line.end);
          // A line is held exactly when its byte length is at most longest, so a line of exactly
          // longest bytes is held.
          EXPECT_EQ(line.held, at.size() <= longest) << at;
          if (line.held) {
            EXPECT_EQ(line.text, at);
          }
          lines.push_back(at);
        }));
        // Whatever the piece and held sizes, the lines must equal split_lines of the whole text.
        const auto whole = split_lines(text);
        EXPECT_EQ(lines, std::vector<std::string>(whole.begin(), whole.end()))
            << text << " in pieces of " << piece << ", holding " << longest;
      }
    }
  }
}

// A line's place is trimmed as its text is, White_Space runs longer than a
// block and characters cut by a block's edge included.
TEST(FileLines, ThePlaceIsTrimmedAsTheTextIs) {
  // 3000 ideographic spaces of three bytes each make a 9000-byte run of White_Space.
  const std::string ideographic_spaces = [] {
    std::string spaces;
    for (int i = 0; i < 3000; ++i) {
      spaces += "\u3000";
    }
    return spaces;
  }();
  const std::string texts[] = {
      "{}",
      " \t{\"type\":\"turn_ended\"}\r ",
      "\u00a0{}\u2003",
      std::string(5000, ' ') + "x" + std::string(5000, '\t'),
      ideographic_spaces + "{\u3000}" + ideographic_spaces,
      "x" + ideographic_spaces,
      ideographic_spaces + "\u00e9",
      ideographic_spaces,
      " ",
  };
  const testing::TempDir dir;
  const auto path = dir.path() / "line.jsonl";
  for (const auto& text : texts) {
    // The "ab" prefix puts the line at offset 2, so the place is checked in file offsets rather
    // than from zero.
    testing::write_file(path, "ab" + text + "\n");
    const auto file = platform::ReadOnlyFile::open(path);
    ASSERT_TRUE(file);
    const auto place = trimmed_place(*file, FileLine{2, 2 + text.size()});
    const auto trimmed = util::trim_white_space(text);
    // Text that is all white space has no place at all, rather than an empty range.
    ASSERT_EQ(place.has_value(), !trimmed.empty()) << text.substr(0, 40);
    if (place) {
      EXPECT_EQ(bytes_at(*file, place->begin, place->end), trimmed) << text.substr(0, 40);
    }
  }
}

}  // namespace
}  // namespace quorvel::detection
