#include "detection/common/file_offsets.h"

#include <system_error>

namespace quorvel::detection {

FileOffsets::FileOffsets() : map_(util::make_shared_guarded<Map>()) {}

util::Guarded<FileOffsets::Map>::Lock FileOffsets::lock() const { return map_->lock(); }

bool FileOffsets::prime(const std::filesystem::path& path) const {
  const auto length = current_file_length(path);
  if (!length) {
    return false;
  }
  map_->lock()->insert_or_assign(path, *length);
  return true;
}

bool FileOffsets::enter_if_absent(const std::filesystem::path& path) const {
  const auto map = map_->lock();
  if (map->contains(path)) {
    return false;
  }
  const auto length = current_file_length(path);
  if (length) {
    map->emplace(path, *length);
  }
  return length.has_value();
}

std::optional<std::uint64_t> FileOffsets::offset(const std::filesystem::path& path) const {
  const auto map = map_->lock();
  const auto found = map->find(path);
  if (found == map->end()) {
    return std::nullopt;
  }
  return found->second;
}

std::vector<std::string_view> FileOffsets::paths() const {
  const auto map = map_->lock();
  std::vector<std::string_view> keys;
  keys.reserve(map->size());
  for (const auto& entry : *map) {
    keys.push_back(entry.first);
  }
  return keys;
}

std::optional<std::uint64_t> current_file_length(const std::filesystem::path& path) {
  std::error_code error;
  const auto length = std::filesystem::file_size(path, error);
  if (error) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

}  // namespace quorvel::detection
