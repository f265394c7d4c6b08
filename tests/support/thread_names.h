#pragma once

#include <string>
#include <vector>

namespace quorvel::testing {

// The names of this process's threads, as the kernel keeps them.
std::vector<std::string> thread_names();

}  // namespace quorvel::testing
