#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "settings/app_config.h"

namespace quorvel::settings {

// Far above any real settings file, and small enough to hold in memory.
inline constexpr std::size_t kConfigFileLimit = 1024 * 1024;

// Why a settings file gave no record.
struct ConfigFileProblem {
  enum class Kind {
    Missing,     // nothing of that name (links followed)
    Unreadable,  // no access, a failed read, or bytes that are not UTF-8
    Unparsable,  // not a record, not a regular file, or over the limit
  };
  Kind kind;
  std::string text;  // the reader's own words, for a message
};

// The record a settings file holds. Only a regular file is read, without ever
// waiting on it and never past kConfigFileLimit.
std::expected<AppConfig, ConfigFileProblem> read_config_file(const std::filesystem::path& path);

}  // namespace quorvel::settings
