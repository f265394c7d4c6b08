// The key look-up on any bytes agrees with a tree of the whole value: the same
// lines are JSON, and each key asked for holds the same member, read whole or
// in two pieces cut anywhere.
#include <array>
#include <string>

#include "../support/json_reference.h"
#include "fuzz_input.h"

using quorvel::fuzzing::check;
using namespace std::string_view_literals;

namespace {

constexpr std::array kKeys = {"type"sv, "event"sv, "tool_calls"sv, "summary"sv};
constexpr std::array kInnerKeys = {"type"sv, "role"sv};
constexpr quorvel::detection::JsonKeys kLookup{.keys = kKeys, .inner = "payload", .inner_keys = kInnerKeys};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = quorvel::fuzzing::input_text(data, size);
  const auto difference = quorvel::testing::json_look_difference(text, kLookup);
  if (difference) {
    std::fprintf(stderr, "%s\n", difference->c_str());
  }
  check(!difference, "the look-up agrees with the tree");
  const std::size_t cut = size == 0 ? 0 : data[size - 1] % (size + 1);
  const auto cut_difference = quorvel::testing::json_look_difference(text, kLookup, cut);
  if (cut_difference) {
    std::fprintf(stderr, "cut at %zu: %s\n", cut, cut_difference->c_str());
  }
  check(!cut_difference, "the look-up in two pieces agrees with the tree");
  return 0;
}
