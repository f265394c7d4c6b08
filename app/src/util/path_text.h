#pragma once

#include <filesystem>
#include <string>

namespace quorvel::util {

// A path written as text for messages: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace quorvel::util
