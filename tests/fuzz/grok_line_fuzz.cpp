// Grok CLI's turn-end rule on any line: no crash, and a line only matches when
// it names the turn end, whatever white space surrounds it.
#include "detection/agents/grok.h"
#include "fuzz_input.h"

using quorvel::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = quorvel::fuzzing::input_text(data, size);
  const bool turn_end = quorvel::detection::is_grok_turn_end(line);
  if (turn_end) {
    check(line.find("turn_ended") != std::string_view::npos || line.find('\\') != std::string_view::npos,
          "a turn end names it (written plainly or escaped)");
  }
  check(quorvel::detection::is_grok_turn_end(" \t" + std::string(line) + "\r\n ") == turn_end,
        "surrounding white space does not change the verdict");
  return 0;
}
