#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::testing {

// A name that tries to forge a log line: a line break, then a whole line in the
// log's own form, then a terminal escape that clears the screen.
inline constexpr std::string_view kForgingName =
    "repo\n2026-12-16T00:00:00.000000Z  INFO belvik_lib::detection: Agent finished task: FORGED\x1b[2J";
// How a log line shows that name between its quotes.
inline constexpr std::string_view kForgingNameShown =
    "repo\\n2026-12-16T00:00:00.000000Z  INFO belvik_lib::detection: Agent finished task: FORGED\\u{1b}[2J";

// True when a logged line holds a byte that could end it early or drive a
// terminal: a line break, an escape or any other control character.
bool holds_control_byte(std::string_view line);

// Installs the logging facility once per test process, at every level and
// without colour, keeping the formatted lines for the test to read.
class LogCapture {
 public:
  LogCapture();  // clears what earlier tests of the process logged

  std::vector<std::string> lines() const;
  bool contains(const std::string& text) const;      // any line holding `text`
  std::size_t count(const std::string& text) const;  // the lines holding `text`
};

}  // namespace quorvel::testing
