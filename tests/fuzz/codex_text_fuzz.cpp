// Codex's rule on any text of one look: no crash, and assistant output counts
// as finished whatever else the text holds, unless a line of it is JSON (a
// rollout's envelope, a history entry), where only the keys speak.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "detection/agents/codex.h"
#include "detection/common/lines.h"
#include "fuzz_input.h"
#include "util/json_text.h"
#include "util/unicode_text.h"

using quorvel::fuzzing::check;

namespace {

bool is_json(std::string_view line) {
  return !quorvel::util::json_text_fault(line) &&
         !nlohmann::json::parse(line.begin(), line.end(), nullptr, false).is_discarded();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quorvel::fuzzing::input_text(data, size);
  const bool finished = quorvel::detection::codex_text_says_finished(text);
  if (quorvel::util::to_lower(text).find("assistant") != std::string::npos &&
      std::ranges::none_of(quorvel::detection::split_lines(text), is_json)) {
    check(finished, "a text with assistant output and no JSON line says finished");
  }
  if (quorvel::util::trim_white_space(text).empty()) {
    check(!finished, "blank text never says finished");
  }
  return 0;
}
