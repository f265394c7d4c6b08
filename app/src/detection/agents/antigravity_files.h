#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quorvel::detection {

// Google Antigravity's folders under the profile (its IDE and CLI editions
// included) and under the roaming folder, with the latter's "logs", as far as
// they are folders now; sorted and without duplicates.
std::vector<std::filesystem::path> antigravity_roots();

struct AntigravityFiles {
  // The conversation transcripts in each root's "brain" folder and the .jsonl
  // and .log files directly in its "logs" folder, newest first by whole-second
  // modification time (files whose time cannot be read last).
  std::vector<std::filesystem::path> logs;
  // The *.metadata.json files directly in each conversation folder, in the
  // order they were found.
  std::vector<std::filesystem::path> metadata;
};

// Both kinds of file, from one listing of each folder.
AntigravityFiles antigravity_files(const std::vector<std::filesystem::path>& roots);

// A name, read as text with invalid sequences replaced, ending in ".metadata.json".
bool has_metadata_name(const std::filesystem::path& path);

enum class AntigravityFileKind { None, Log, Metadata };

// What a path below a root would be by its place and name alone: a transcript
// or log file, a metadata file, or neither.
AntigravityFileKind antigravity_file_kind(const std::filesystem::path& root, const std::filesystem::path& path);

// The file's last-write time in whole seconds since 1970 (0 for earlier times),
// following links; empty when its metadata cannot be read.
std::optional<std::uint64_t> modified_seconds(const std::filesystem::path& path);

}  // namespace quorvel::detection
