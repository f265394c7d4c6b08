// Antigravity's two rules on any bytes: the transcript line rule and the
// metadata rule on the text. Neither may crash, whatever shape the JSON has.
#include "detection/agents/antigravity.h"
#include "fuzz_input.h"

using quorvel::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quorvel::fuzzing::input_text(data, size);
  const bool finding = quorvel::detection::is_antigravity_finding(text);
  check(quorvel::detection::is_antigravity_finding(" " + std::string(text) + "\n") == finding,
        "surrounding white space does not change the verdict");
  (void)quorvel::detection::is_antigravity_metadata_finding(text);
  return 0;
}
