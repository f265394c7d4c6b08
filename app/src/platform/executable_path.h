#pragma once

#include <filesystem>
#include <optional>

namespace quorvel::platform {

// The running executable's path as the system reports it; empty when it cannot be read.
std::optional<std::filesystem::path> executable_path();

}  // namespace quorvel::platform
