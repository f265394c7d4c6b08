#pragma once

#include <filesystem>

namespace quorvel::settings {

// The settings folder: "Quorvel" in the roaming settings folder, or the older
// "Belvik" there when only that one exists (anything of that name, links
// followed). Without a roaming folder the base is the current folder ".".
// Worked out anew on every call; creates nothing and never fails.
std::filesystem::path config_dir();

}  // namespace quorvel::settings
