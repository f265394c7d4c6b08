#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::detection {

// The parts of a path's last component, as text. Each is empty (no value) when
// it is not valid UTF-8, and then gives no session and matches no filter.
// The extension follows the last "." that is not the name's first character
// (a.b.jsonl: "jsonl"; .jsonl: none; log.: ""); the stem is the name without
// it and its dot (.claude: ".claude").
std::optional<std::string> file_name_text(const std::filesystem::path& path);
std::optional<std::string> file_stem_text(const std::filesystem::path& path);
std::optional<std::string> file_extension_text(const std::filesystem::path& path);

// A detector's file filter: the lower-cased extension equals one of
// `extensions`, or else the lower-cased file name contains one of `name_words`.
bool passes_file_filter(const std::filesystem::path& path, std::span<const std::string_view> extensions,
                        std::span<const std::string_view> name_words);

}  // namespace quorvel::detection
