// The Cursor and Windsurf line rule, with each editor's values, on any line: no
// crash, and surrounding white space never changes the verdict.
#include "detection/agents/cursor.h"
#include "detection/agents/windsurf.h"
#include "fuzz_input.h"

using quorvel::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = quorvel::fuzzing::input_text(data, size);
  const std::string padded = "\t " + std::string(line) + " \r";
  for (const auto* values : {&quorvel::detection::kCursorValues, &quorvel::detection::kWindsurfValues}) {
    const bool matches = quorvel::detection::editor_line_matches(*values, line);
    check(quorvel::detection::editor_line_matches(*values, padded) == matches,
          "surrounding white space does not change the verdict");
  }
  return 0;
}
