#pragma once

#include <filesystem>

namespace quorvel::detection {

// Questions about a path, following links; each is false when the path's
// metadata cannot be read.
bool has_metadata(const std::filesystem::path& path);
bool is_folder(const std::filesystem::path& path);
bool is_regular(const std::filesystem::path& path);

// Whether the path itself, not following a link, is a regular file: what a
// walk hands on as a file.
bool is_regular_not_link(const std::filesystem::path& path);

// Whether the path lies inside the folder, compared component by component.
bool is_below(const std::filesystem::path& path, const std::filesystem::path& folder);

// Whether a folder between the root and the path, or the path itself, is a
// symbolic link: a change feed, which follows no link below a root, cannot
// tell when such a file changes.
bool passes_through_link(const std::filesystem::path& root, const std::filesystem::path& path);

// The path's type, following links: a single question where several are asked;
// neither regular nor directory when its metadata cannot be read.
std::filesystem::file_type file_type_of(const std::filesystem::path& path);

}  // namespace quorvel::detection
