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

// Whether the name's extension, lower-cased, is one a sound pack may hold:
// wav, mp3, ogg, flac or m4a. Only the extension counts here, never the content.
bool has_sound_extension(const std::filesystem::path& file_name);

// Calls `visit` with each sound file lying directly in `folder` (a regular file,
// a link counting as its target, with a sound extension) in listing order,
// until `visit` returns false. A folder that cannot be listed holds none.
void visit_sound_files(const std::filesystem::path& folder,
                       const std::function<bool(const std::filesystem::path&)>& visit);

}  // namespace quorvel::sound
