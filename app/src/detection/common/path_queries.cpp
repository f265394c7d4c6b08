/*
 * Answers questions about paths on disk through the error_code overloads of std::filesystem, so a
 * path whose metadata cannot be read gives false instead of throwing.
 */
#include "detection/common/path_queries.h"

#include <algorithm>
#include <system_error>

namespace quorvel::detection {
namespace {

std::filesystem::file_status status_of(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::status(path, error);
}

}  // namespace

bool has_metadata(const std::filesystem::path& path) { return std::filesystem::exists(status_of(path)); }

bool is_folder(const std::filesystem::path& path) { return std::filesystem::is_directory(status_of(path)); }

bool is_regular(const std::filesystem::path& path) { return std::filesystem::is_regular_file(status_of(path)); }

bool is_regular_not_link(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error));
}

bool is_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // With folder /a/b, the path /a/b/c is below it; /a/b itself is not, since nothing of the path
  // is left, and neither is /a/bc, whose component differs.
  const auto [in_folder, in_path] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return in_folder == folder.end() && in_path != path.end();
}

bool passes_through_link(const std::filesystem::path& root, const std::filesystem::path& path) {
  std::filesystem::path reached = root;
  // Each prefix below the root, ending with the path itself, is tested without following links;
  // the root itself is never tested.
  for (const auto& part : path.lexically_relative(root)) {
    reached /= part;
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(reached, error))) {
      return true;
    }
  }
  return false;
}

std::filesystem::file_type file_type_of(const std::filesystem::path& path) { return status_of(path).type(); }

}  // namespace quorvel::detection
