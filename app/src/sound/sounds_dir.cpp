/*
 * Locates the sounds folder from the executable's place. candidates_near lists fixed sub-paths of
 * the executable's folder, then the "sounds" folders of its first entries, then the relative
 * "sounds"; find_sounds_dir_from takes the first candidate that is a folder. Since any folder
 * qualifies, an empty folder early in the list wins over a filled one later. The result is
 * canonical when that resolution succeeds, else the candidate as listed.
 */
#include "sound/sounds_dir.h"

#include <system_error>
#include <vector>

#include "platform/executable_path.h"
#include "sound/sound_pack.h"

namespace quorvel::sound {
namespace {

// Caps the scan of the executable's folder; each entry counts whether or not it holds a "sounds"
// folder.
constexpr int kScannedEntries = 20;

bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// The first readable entries of exe_dir, in listing order, that hold a "sounds" folder.
void add_scanned_candidates(const std::filesystem::path& exe_dir, std::vector<std::filesystem::path>& candidates) {
  std::error_code error;
  std::filesystem::directory_iterator it(exe_dir, error);
  // A failed step ends the scan; candidates found before it are kept.
  for (int scanned = 0; !error && scanned < kScannedEntries && it != std::filesystem::directory_iterator();
       it.increment(error), ++scanned) {
    auto candidate = it->path() / "sounds";
    // is_folder follows links and reports false on any error.
    if (is_folder(candidate)) {
      candidates.push_back(std::move(candidate));
    }
  }
}

std::vector<std::filesystem::path> candidates_near(const std::optional<std::filesystem::path>& executable) {
  std::vector<std::filesystem::path> candidates;
  if (executable && executable->has_parent_path()) {
    const auto exe_dir = executable->parent_path();
    // These fixed places are tried before the scanned ones, in this order.
    for (const char* below : {"sounds", "resources/sounds", "Quorvel/sounds", "Belvik/sounds"}) {
      candidates.push_back(exe_dir / below);
    }
    add_scanned_candidates(exe_dir, candidates);
  }
  // Always last, and relative to the current working folder.
  candidates.emplace_back("sounds");
  return candidates;
}

}  // namespace

bool has_sound_files(const std::filesystem::path& folder) {
  // Finished is looked at before permission; the first file found in either ends the search.
  for (const auto category : {SoundCategory::Finished, SoundCategory::Permission}) {
    // A missing category folder, or one that is a file, simply cannot be listed.
    bool found = false;
    visit_sound_files(folder / category_folder_name(category), [&](const std::filesystem::path&) {
      found = true;
      // Returning false stops the listing after the first sound file.
      return false;
    });
    if (found) {
      return true;
    }
  }
  return false;
}

// A folder with sounds is a folder too: the first existing folder wins either way.
bool qualifies_as_sounds_dir(const std::filesystem::path& folder) {
  return has_sound_files(folder) || is_folder(folder);
}

std::filesystem::path find_sounds_dir() { return find_sounds_dir_from(platform::executable_path()); }

std::filesystem::path find_sounds_dir_from(const std::optional<std::filesystem::path>& executable) {
  for (const auto& candidate : candidates_near(executable)) {
    if (qualifies_as_sounds_dir(candidate)) {
      std::error_code error;
      auto canonical = std::filesystem::canonical(candidate, error);
      // When resolving fails, for example on a permission error, the candidate is returned as
      // listed.
      return error ? candidate : canonical;
    }
  }
  // No candidate, not even the relative one, was a folder; the relative path is returned anyway.
  return "sounds";
}

}  // namespace quorvel::sound
