// The process-list reader on any output: no crash, at most one id a line, and
// every id it returns is written on a line of the output.
#include <algorithm>
#include <string>

#include "commands/notification.h"
#include "fuzz_input.h"

using quorvel::fuzzing::check;
using namespace std::string_view_literals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Names as the agents' table writes them, one with a space and one whose
  // lower-casing is not ASCII's.
  static constexpr std::string_view names[] = {"claude.exe"sv, "antigravity ide.exe"sv, "grok"sv,
                                               "\xC3\xA9"
                                               "diteur.exe"sv};
  const std::string_view output = quorvel::fuzzing::input_text(data, size);
  const auto pids = quorvel::notification::parse_process_list(output, names);
  check(pids.size() <= static_cast<std::size_t>(std::ranges::count(output, '\n')) + 1, "at most one id a line");
  for (const auto pid : pids) {
    check(output.find(std::to_string(pid)) != std::string_view::npos, "every id is written in the output");
  }
  return 0;
}
