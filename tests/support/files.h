#pragma once

#include <filesystem>
#include <string_view>

namespace quorvel::testing {

// Small file helpers for tests; each writes with one call and throws when the
// file system refuses.
void write_file(const std::filesystem::path& path, std::string_view bytes);   // creates folders, replaces content
void append_file(const std::filesystem::path& path, std::string_view bytes);  // one write at the end

}  // namespace quorvel::testing
