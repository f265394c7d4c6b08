// Antigravity's two rules on any bytes: the transcript line rule on the text,
// and the metadata rule on it whenever it parses as JSON. Neither may crash,
// whatever shape the JSON has.
#include <nlohmann/json.hpp>

#include "detection/antigravity.h"
#include "fuzz_input.h"

using quorvel::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quorvel::fuzzing::input_text(data, size);
  const bool finding = quorvel::detection::is_antigravity_finding(text);
  check(quorvel::detection::is_antigravity_finding(" " + std::string(text) + "\n") == finding,
        "surrounding white space does not change the verdict");
  const auto metadata = nlohmann::json::parse(text, nullptr, false);
  if (!metadata.is_discarded()) {
    (void)quorvel::detection::is_antigravity_metadata_finding(metadata);
  }
  return 0;
}
