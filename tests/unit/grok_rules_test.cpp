/*
 * Tests the Grok detection rules: which lines are turn ends, which folder is Grok's home, and
 * which session files are followed. It also tests how parse_grok_file turns text appended to a
 * followed file into finished events. Each file is primed in FileOffsets first, so only later text
 * is read. Each parse starts at the stored offset and moves it past what it consumed, and a
 * shortened file is read again from its start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "detection/agents/grok.h"
#include "support/files.h"
#include "support/finished_event.h"
#include "support/temp_home.h"

namespace quorvel::detection {
namespace {

namespace fs = std::filesystem;
using testing::append_file;
using testing::finished;
using testing::write_file;

TEST(GrokLineRules, OnlyAnObjectWhoseTypeIsExactlyTurnEnded) {
  // The line is trimmed of white space, then must be exactly one JSON object whose top-level
  // "type" is the string turn_ended, matched exactly.
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"type":"turn_ended"})", true},
      {R"({"type":"turn_ended","turn":3,"usage":{"type":"x"}})", true},
      {"  \t{\"type\":\"turn_ended\"}\r ", true},
      {"\u00a0{\"type\":\"turn_ended\"}\u2003", true},  // Unicode white space is trimmed too
      {R"({"type":"TURN_ENDED"})", false},
      {R"({"type":" turn_ended"})", false},
      {R"({"event":"turn_ended"})", false},
      {R"({"type":["turn_ended"]})", false},
      {R"(["turn_ended"])", false},
      {R"("turn_ended")", false},
      {R"({"type":"turn_ended"} {})", false},
      {R"({"type":"turn_)", false},  // caught half-written: neither half is JSON
      {R"(ended"})", false},
      {"turn_ended", false},
      {"   ", false},
  };
  for (const auto& [line, turn_end] : cases) {
    EXPECT_EQ(is_grok_turn_end(line), turn_end) << line;
  }
}

TEST(GrokHome, GrokHomeWhenSetToUsableTextElseTheHomeFolder) {
  const testing::TempHome home;
  const auto fallback = home.path() / ".grok";
  // An empty value, or one that is not valid UTF-8, falls back to .grok under the home folder
  // TempHome provides.
  const std::pair<const char*, fs::path> cases[] = {
      {"/opt/grok-home", "/opt/grok-home"},
      {"relative/grok", "relative/grok"},  // taken unchanged, nothing appended
      {"", fallback},
      {"/opt/\xff", fallback},
  };
  EXPECT_EQ(grok_home(), fallback);
  for (const auto& [value, expected] : cases) {
    setenv("GROK_HOME", value, 1);
    EXPECT_EQ(grok_home(), expected) << value;
  }
  // With neither variable set the fallback is relative to the current folder, ./.grok.
  unsetenv("GROK_HOME");
  unsetenv("HOME");
  EXPECT_EQ(grok_home(), fs::path("./.grok"));
}

TEST(GrokSessionFiles, EventsFilesByExactNameDownToDepthFour) {
  const testing::TempHome home;
  EXPECT_TRUE(grok_session_files().empty());  // no sessions folder
  const auto sessions = home.path() / ".grok/sessions";
  write_file(home.path() / ".grok/sessions", "");
  EXPECT_TRUE(grok_session_files().empty());  // not a folder
  fs::remove(sessions);
  // Only files named exactly events.jsonl count; a/b/c/events.jsonl lies four levels below
  // sessions and is kept, while a/b/c/d/events.jsonl lies five down and is not.
  for (const char* name : {"abc/events.jsonl", "events.jsonl", "a/b/c/events.jsonl", "a/b/c/d/events.jsonl",
                           "x/Events.jsonl", "x/events.jsonl.bak", "x/old-events.jsonl"}) {
    write_file(sessions / name, "");
  }
  fs::create_directories(sessions / "y");
  // The symbolic link y/events.jsonl is left out of the expected result.
  fs::create_symlink(sessions / "abc/events.jsonl", sessions / "y/events.jsonl");
  auto files = grok_session_files();
  // Sorted before comparing, so the order of the listing is not checked.
  std::ranges::sort(files);
  EXPECT_EQ(files, (std::vector<fs::path>{sessions / "a/b/c/events.jsonl", sessions / "abc/events.jsonl",
                                          sessions / "events.jsonl"}));
}

// A followed session file, primed as the worker primes it, and its events.
class GrokFile : public ::testing::Test {
 protected:
  // The turn end written before priming is counted as already read and never becomes an event.
  GrokFile() {
    write_file(path_, "{\"type\":\"turn_ended\"}\n");
    offsets_.prime(path_);
  }
  std::vector<AgentEvent> look() {
    std::vector<AgentEvent> events;
    // Events are collected into a vector, so each look returns what one parse emitted.
    parse_grok_file(path_, EventSink([&](AgentEvent event) { events.push_back(std::move(event)); }), offsets_);
    return events;
  }
  std::uint64_t offset() const { return offsets_.offset(path_).value(); }

  testing::TempDir dir_;
  fs::path path_ = dir_.path() / "sessions/abc/events.jsonl";
  FileOffsets offsets_;
};

TEST_F(GrokFile, EveryTurnEndIsOneEventWithTheFolderNameAsSession) {
  EXPECT_TRUE(look().empty());
  append_file(path_, "{\"type\":\"turn_started\"}\n{\"type\":\"turn_ended\"}\n\n  {\"type\":\"turn_ended\"}\r\n");
  // The blank line and the turn_started line give nothing; the two turn ends, one CRLF-ended and
  // indented, give two events with session "abc", the folder holding the file.
  EXPECT_EQ(look(), (std::vector{finished("grok", "abc"), finished("grok", "abc")}));
  EXPECT_TRUE(look().empty());
}

TEST_F(GrokFile, BytesThatAreNotUtf8WaitUnconsumedUntilTheFileIsShortened) {
  const auto primed = offset();
  // A character still being written is read whole at a later look.
  append_file(path_, "{\"type\":\"turn_ended\",\"text\":\"\xe2\x82");
  EXPECT_TRUE(look().empty());
  EXPECT_EQ(offset(), primed);
  append_file(path_, "\xac\"}\n");
  EXPECT_EQ(look(), std::vector{finished("grok", "abc")});

  const auto read_so_far = offset();
  // A 0xff byte holds back its line and every line after it, however often the file is looked at.
  append_file(path_, "\xff\n{\"type\":\"turn_ended\"}\n");
  EXPECT_TRUE(look().empty());
  EXPECT_TRUE(look().empty());
  EXPECT_EQ(offset(), read_so_far);
  // A shorter file is read from its first byte at the same look.
  write_file(path_, "{\"type\":\"turn_ended\"}\n");
  EXPECT_EQ(look(), std::vector{finished("grok", "abc")});
}

TEST(GrokFileSession, AFolderNameThatIsNotUtf8GivesNoSession) {
  const testing::TempDir dir;
  const auto path = dir.path() / "sessions/\xff" / "events.jsonl";
  write_file(path, "");
  const FileOffsets offsets;
  offsets.prime(path);
  append_file(path, "{\"type\":\"turn_ended\"}\n");
  std::vector<AgentEvent> events;
  parse_grok_file(path, EventSink([&](AgentEvent event) { events.push_back(std::move(event)); }), offsets);
  // The event is still emitted, only without a session.
  EXPECT_EQ(events, std::vector{finished("grok", std::nullopt)});
}

// A line longer than a look holds is judged from the file as its text would
// be: white space trimmed, exactly one JSON object, its "type" exactly "turn_ended".
TEST(GrokFileSession, ALineTooLongToHoldIsJudgedAsItsTextIs) {
  // 3 << 19 = 1572864 bytes of x, too long for a look to hold.
  const std::string filler = "\"output\":\"" + std::string(std::size_t{3} << 19, 'x') + "\"";  // 1.5 MiB
  const std::string lines[] = {
      "{\"type\":\"turn_ended\"," + filler + "}",
      "\u3000 \t{" + filler + ",\"type\":\"turn_ended\"}\u00a0\r",
      "{\"type\":\"turn_ended\"," + filler + "} {}",
      "{\"type\":\"turn_started\"," + filler + "}",
      "{\"type\":\"turn_ended\",\"nested\":{\"type\":\"x\"}," + filler + ",\"type\":\"turn_ended\\u0021\"}",
      "{\"type\":\"turn_ended\"," + filler,  // written up to here so far
      "\u00a0{\"type\":\"turn_ended\"," + filler + ",\"n\":1e999}",
  };
  const testing::TempDir dir;
  const auto path = dir.path() / "sessions/abc/events.jsonl";
  for (const auto& line : lines) {
    write_file(path, "");
    const FileOffsets offsets;
    offsets.prime(path);
    append_file(path, "{\"type\":\"turn_ended\"}\n" + line + "\n{\"type\":\"turn_ended\"}\n");
    std::vector<AgentEvent> events;
    parse_grok_file(path, EventSink([&](AgentEvent event) { events.push_back(std::move(event)); }), offsets);
    // The two short turn ends always count; the long line adds a third only when is_grok_turn_end
    // accepts its text, so the trailing " {}" or the unfinished line adds none.
    EXPECT_EQ(events.size(), is_grok_turn_end(line) ? 3U : 2U) << line.substr(0, 40);
  }
}

}  // namespace
}  // namespace quorvel::detection
