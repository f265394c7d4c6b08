/*
 * Each entry of /proc/self/task is one thread. Its comm file holds the name, and getline drops the
 * trailing newline.
 */
#include "support/thread_names.h"

#include <filesystem>
#include <fstream>

namespace quorvel::testing {

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    names.push_back(name);
  }
  return names;
}

}  // namespace quorvel::testing
