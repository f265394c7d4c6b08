#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace quorvel::sound {

// Each category's sounds lie in the sub-folder of the sounds folder named after it.
enum class SoundCategory {
  Finished,
  Permission,
};

std::string_view category_folder_name(SoundCategory category);

// Calls `visit` with each sound file lying directly in `folder` (a regular file,
// a link counting as its target, whose extension lower-cased is wav, mp3, ogg,
// flac or m4a; the content is not looked at) in listing order,
// until `visit` returns false. A folder that cannot be listed holds none.
void visit_sound_files(const std::filesystem::path& folder,
                       const std::function<bool(const std::filesystem::path&)>& visit);

}  // namespace quorvel::sound
