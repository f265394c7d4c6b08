/*
 * Test helpers for the hook commands the README documents. One pulls a hook's command out of the
 * README's JSON code blocks, one runs it through a shell with given standard input, and one checks
 * the log it wrote, line by line, against the inputs.
 */
#include "support/readme_hooks.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace quorvel::testing {

std::string readme_hook_command(std::string_view hook) {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/README.md");
  const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr std::string_view kBlockStart = "```json\n";
  for (std::size_t start = 0; (start = readme.find(kBlockStart, start)) != std::string::npos;) {
    start += kBlockStart.size();
    // A block that fails to parse comes back discarded rather than thrown, and is skipped. A block
    // with no closing fence runs to the end of the file.
    const auto block = nlohmann::json::parse(readme.substr(start, readme.find("```", start) - start), nullptr, false);
    if (!block.is_object() || !block.contains("hooks") || !block.at("hooks").contains(hook)) {
      continue;
    }
    const auto& entry = block.at("hooks").at(hook).at(0);
    // at() throws when an expected member or first element is missing.
    const auto& command = entry.contains("hooks") ? entry.at("hooks").at(0).at("command") : entry.at("command");
    return command.get<std::string>();
  }
  return {};
}

bool run_hook(const std::string& command, const std::string& input) {
  FILE* shell = ::popen(command.c_str(), "w");
  if (shell == nullptr) {
    return false;
  }
  std::fwrite(input.data(), 1, input.size(), shell);
  // pclose gives the wait status, which is 0 only for a normal exit with code 0.
  return ::pclose(shell) == 0;
}

void expect_one_line_per_input(const std::filesystem::path& log, std::span<const std::string> inputs) {
  std::ifstream in(log);
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) {
    // A line that is not JSON parses to a discarded value, which fails the comparison below
    // instead of throwing. ASSERT_EQ returns from this function on a count mismatch.
    lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  ASSERT_EQ(lines.size(), inputs.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], nlohmann::json::parse(inputs[i])) << "line " << i;
  }
}

}  // namespace quorvel::testing
