#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvel::detection {

// The folder an agent keeps its files in, as the agent itself finds it: the
// environment variable's value when it is set to non-empty UTF-8 text, taken
// as it is, else `folder` in the user's home folder; none without a home.
// Asked anew at every call.
std::optional<std::filesystem::path> agent_home(const char* variable, std::string_view folder);

}  // namespace quorvel::detection
