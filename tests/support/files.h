#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::testing {

// Small file helpers for tests; the writers write with one call and throw when
// the file system refuses.
void write_file(const std::filesystem::path& path, std::string_view bytes);   // creates folders, replaces content
void append_file(const std::filesystem::path& path, std::string_view bytes);  // one write at the end
std::string read_file(const std::filesystem::path& path);                     // every byte; empty when missing

}  // namespace quorvel::testing
