#pragma once

#include <string>
#include <string_view>

namespace quorvel::util {

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The text with every ill-formed sequence replaced by U+FFFD, one replacement
// per maximal invalid subpart, as the Unicode standard recommends.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace quorvel::util
