#pragma once

#include <expected>
#include <string>
#include <vector>

namespace quorvel::platform {

// Starts `program` with `arguments` and lets it run on its own: it is not
// waited for, gets no terminal (a session of its own, standard streams on
// /dev/null, none of this process's other descriptors) and is reaped when it
// ends. A program name without "/" is looked up on PATH. The arguments go to
// the program as they are; no shell reads them.
std::expected<void, std::string> start_detached(const std::string& program,
                                                const std::vector<std::string>& arguments = {});

}  // namespace quorvel::platform
