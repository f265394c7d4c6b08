// Claude Code's line rules on any line: no crash, and the fallback session only
// ever decides an event's session, never whether there is one.
#include "detection/agents/claude.h"
#include "fuzz_input.h"

using quorvel::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = quorvel::fuzzing::input_text(data, size);
  const auto without = quorvel::detection::claude_line_event(line, std::nullopt);
  const auto with = quorvel::detection::claude_line_event(line, std::string("stem"));
  check(without.has_value() == with.has_value(), "the fallback session does not decide whether a line matches");
  if (with) {
    check(with->agent == "claude" && with->kind == quorvel::detection::AgentEventKind::Finished,
          "a Claude Code event is a finished task of claude");
    check(with->session_id.has_value(), "with a fallback session an event always has a session");
    check(without->session_id == with->session_id || !without->session_id,
          "a session taken from the line does not depend on the fallback");
  }
  return 0;
}
