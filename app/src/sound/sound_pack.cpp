/*
 * Finds sound files in one folder by listing it once and checking each entry's type and extension,
 * never its content, and maps each category to its sub-folder name. Listing errors end the walk
 * quietly, so a missing or unreadable folder yields no files.
 */
#include "sound/sound_pack.h"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>

#include "util/unicode_text.h"
#include "util/utf8.h"

namespace quorvel::sound {
namespace {

bool has_sound_extension(const std::filesystem::path& file_name) {
  static constexpr std::array<std::string_view, 5> kExtensions = {"wav", "mp3", "ogg", "flac", "m4a"};
  // Empty for ".wav", "..", and names without a dot; "." alone for a name ending in one.
  const std::string dotted = file_name.extension().native();
  // Under two bytes nothing follows the dot. Example: "a.WAV" gives ".WAV", then "WAV",
  // lower-cased to "wav".
  if (dotted.size() < 2) {
    return false;
  }
  const std::string_view extension = std::string_view(dotted).substr(1);
  // An extension whose bytes are not valid UTF-8 counts as no sound.
  if (!util::is_valid_utf8(extension)) {
    return false;
  }
  const std::string lower = util::to_lower(extension);
  return std::ranges::find(kExtensions, lower) != kExtensions.end();
}

}  // namespace

std::string_view category_folder_name(SoundCategory category) {
  switch (category) {
    case SoundCategory::Finished:
      return "finished";
    case SoundCategory::Permission:
      return "permission";
  }
  // Reached only for a value outside the enum; it falls back to the finished folder.
  return "finished";
}

void visit_sound_files(const std::filesystem::path& folder,
                       const std::function<bool(const std::filesystem::path&)>& visit) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  // The error_code form of increment ends the loop on a failing step instead of throwing.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    // An entry whose status cannot be read counts as not a regular file and is skipped.
    std::error_code status_error;
    if (it->is_regular_file(status_error) && has_sound_extension(it->path().filename()) && !visit(it->path())) {
      return;
    }
  }
}

}  // namespace quorvel::sound
