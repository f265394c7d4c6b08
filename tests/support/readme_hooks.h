#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::testing {

// The command of the hook `hook` as the README gives it, from the one JSON
// block of a hook file whose "hooks" member names that hook; empty when none
// does. A hook entry holds its command itself (Cursor, Windsurf) or in a list
// of its own "hooks" (Claude Code).
std::string readme_hook_command(std::string_view hook);

// Runs `command` through /bin/sh, as the agents run a hook, with `input` on
// its standard input; true when it exits with 0.
bool run_hook(const std::string& command, const std::string& input);

// Expects the hook log to hold each input, in order, as one line of the same
// JSON value, and nothing else.
void expect_one_line_per_input(const std::filesystem::path& log, std::span<const std::string> inputs);

}  // namespace quorvel::testing
