#pragma once

#include <string>

namespace quorvel::platform {

// The running processes in the line form of the Windows "tasklist /FO CSV /NH":
// one line per process, `"image name","pid"`, the image name being the name of
// its executable file. The bytes are the system's own and need not be UTF-8.
// Empty when the list cannot be read. Text rather than records: the window
// focus matches agents by parsing exactly these lines, whatever the system.
std::string process_list_csv();

}  // namespace quorvel::platform
