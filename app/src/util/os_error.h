#pragma once

#include <string>
#include <system_error>

namespace quorvel::util {

// A failed system call as the user sees it: the system's message, then its
// code, as in "Permission denied (os error 13)".
std::string os_error_text(const std::error_code& error);

}  // namespace quorvel::util
