// Codex's rule on any text of one look: no crash, and assistant output counts
// as finished whatever else the text holds, unless a line of it is an envelope
// (a string "type" beside an object "payload"), whose commentary does not count.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "detection/agents/codex.h"
#include "detection/common/lines.h"
#include "fuzz_input.h"
#include "util/json_text.h"
#include "util/unicode_text.h"

using quorvel::fuzzing::check;

namespace {

bool is_envelope(std::string_view line) {
  if (quorvel::util::json_text_fault(line)) {
    return false;
  }
  const auto value = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
  return value.is_object() && value.contains("type") && value["type"].is_string() && value.contains("payload") &&
         value["payload"].is_object();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quorvel::fuzzing::input_text(data, size);
  const bool finished = quorvel::detection::codex_text_says_finished(text);
  if (quorvel::util::to_lower(text).find("assistant") != std::string::npos &&
      std::ranges::none_of(quorvel::detection::split_lines(text), is_envelope)) {
    check(finished, "a text with assistant output and no envelope says finished");
  }
  if (quorvel::util::trim_white_space(text).empty()) {
    check(!finished, "blank text never says finished");
  }
  return 0;
}
