#pragma once

#include <string_view>

namespace quorvel::context {

// The content type of a served page file: "image/svg+xml" for a path ending in
// ".svg", else by a recognised HTML signature at the start of the bytes, else
// by the extension of the requested path.
std::string_view content_type_for(std::string_view requested_path, std::string_view bytes);

}  // namespace quorvel::context
