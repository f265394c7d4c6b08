/*
 * Turns a path's native bytes into UTF-8 text, replacing ill-formed sequences.
 */
#include "util/path_text.h"

#include "util/utf8.h"

namespace quorvel::util {

std::string path_text(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

}  // namespace quorvel::util
