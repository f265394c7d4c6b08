// Claude Code's line rules on any line: no crash, the fallback session only
// ever decides an event's session, never whether there is one, and a line of
// a JSON file is an event only where the same line of a log would be one.
#include "detection/agents/claude.h"
#include "fuzz_input.h"

using quorvel::detection::ClaudeLines;
using quorvel::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = quorvel::fuzzing::input_text(data, size);
  for (const auto lines : {ClaudeLines::Records, ClaudeLines::Log}) {
    const auto without = quorvel::detection::claude_line_event(line, std::nullopt, lines);
    const auto with = quorvel::detection::claude_line_event(line, std::string("stem"), lines);
    check(without.has_value() == with.has_value(), "the fallback session does not decide whether a line matches");
    if (with) {
      check(with->agent == "claude" && with->kind == quorvel::detection::AgentEventKind::Finished,
            "a Claude Code event is a finished task of claude");
      check(with->session_id.has_value(), "with a fallback session an event always has a session");
      check(without->session_id == with->session_id || !without->session_id,
            "a session taken from the line does not depend on the fallback");
    }
    if (lines == ClaudeLines::Records && with) {
      check(quorvel::detection::claude_line_event(line, std::nullopt, ClaudeLines::Log).has_value(),
            "a record that speaks speaks in a log too");
    }
  }
  return 0;
}
