// Codex's rule on any text of one look: no crash, and assistant output counts
// as finished whatever else the text holds.
#include "detection/codex.h"
#include "fuzz_input.h"
#include "util/unicode_text.h"

using quorvel::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quorvel::fuzzing::input_text(data, size);
  const bool finished = quorvel::detection::codex_text_says_finished(text);
  if (quorvel::util::to_lower(text).find("assistant") != std::string::npos) {
    check(finished, "a text with assistant output says finished");
  }
  if (quorvel::util::trim_white_space(text).empty()) {
    check(!finished, "blank text never says finished");
  }
  return 0;
}
