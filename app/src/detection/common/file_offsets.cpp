/*
 * Tracks how many bytes of each file a detector has consumed, in one locked table that copies
 * share, beside the files whose last line still waits for its break. Priming stores current
 * lengths so that existing content counts as consumed. enter_if_absent does the same for files
 * first met in a rescan, and store moves an offset on after a look. Lengths come from file_size,
 * and a length that cannot be read leaves the table unchanged.
 */
#include "detection/common/file_offsets.h"

#include <system_error>
#include <utility>

namespace quorvel::detection {

FileOffsets::FileOffsets(Clock clock) : table_(util::make_shared_guarded<Table>()), clock_(std::move(clock)) {}

util::Guarded<FileOffsets::Table>::Lock FileOffsets::lock() const { return table_->lock(); }

bool FileOffsets::prime(const std::filesystem::path& path) const {
  const auto length = current_file_length(path);
  if (!length) {
    return false;
  }
  // An existing entry is replaced, so priming twice keeps the later length.
  store(table_->lock()->offsets, path, *length);
  return true;
}

bool FileOffsets::enter_if_absent(const std::filesystem::path& path) const {
  // The lookup and the store happen under one lock, so two rescans meeting the same new file enter
  // it once.
  const auto table = table_->lock();
  if (table->offsets.contains(path)) {
    return false;
  }
  const auto length = current_file_length(path);
  if (length) {
    store(table->offsets, path, *length);
  }
  // True only when the file was new and its length could be read.
  return length.has_value();
}

std::optional<std::uint64_t> FileOffsets::offset(const std::filesystem::path& path) const {
  const auto table = table_->lock();
  const auto found = table->offsets.find(path);
  if (found == table->offsets.end()) {
    return std::nullopt;
  }
  return found->second;
}

void FileOffsets::store(Map& offsets, const std::filesystem::path& path, std::uint64_t offset) {
  // Looked up first: a node made for a key held already would not be reused.
  if (const auto found = offsets.find(path); found != offsets.end()) {
    found->second = offset;
    return;
  }
  // The key is built from the path's native text inside the table's own blocks.
  offsets.emplace(std::string_view(path.native()), offset);
}

std::vector<std::string_view> FileOffsets::paths() const {
  const auto table = table_->lock();
  std::vector<std::string_view> keys;
  keys.reserve(table->offsets.size());
  for (const auto& entry : table->offsets) {
    keys.push_back(entry.first);
  }
  return keys;
}

std::vector<std::filesystem::path> FileOffsets::unfinished_paths() const {
  const auto table = table_->lock();
  std::vector<std::filesystem::path> paths;
  paths.reserve(table->unfinished.size());
  for (const auto& entry : table->unfinished) {
    paths.emplace_back(entry.first);
  }
  return paths;
}

bool FileOffsets::has_unfinished_lines() const { return !table_->lock()->unfinished.empty(); }

std::optional<std::uint64_t> current_file_length(const std::filesystem::path& path) {
  std::error_code error;
  const auto length = std::filesystem::file_size(path, error);
  // A missing file, a folder or any other error gives no length instead of throwing.
  if (error) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

}  // namespace quorvel::detection
