#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::testing {

// Small file helpers for tests; the writers write with one call and throw when
// the file system refuses.
void write_file(const std::filesystem::path& path, std::string_view bytes);   // creates folders, replaces content
void append_file(const std::filesystem::path& path, std::string_view bytes);  // one write at the end
// Sets the last-write time to whole seconds since 1970, so a test decides what
// "later" means instead of waiting for the clock.
void set_modified_time(const std::filesystem::path& path, std::int64_t seconds);
std::string read_file(const std::filesystem::path& path);  // every byte; empty when missing

}  // namespace quorvel::testing
