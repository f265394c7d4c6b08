/*
 * Formats an error code as its system message followed by its number.
 */
#include "util/os_error.h"

#include <fmt/format.h>

namespace quorvel::util {

std::string os_error_text(const std::error_code& error) {
  return fmt::format("{} (os error {})", error.message(), error.value());
}

}  // namespace quorvel::util
