/*
 * Makes uniquely named folders under the system temp directory and deletes them, with all they
 * hold, when their owner is destroyed. TempHome also points HOME at its folder and unsets the
 * variables that would place config elsewhere.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quorvel::testing {
namespace {

std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
  // mkdtemp fills in the X's in place and creates the folder, so the filled pattern is the path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return pattern;
}

void remove_all_writable(const std::filesystem::path& path) {
  // Tests may leave read-only folders behind; give the owner its rights back first.
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Rights are added before the iterator steps into a folder, so folders left unreadable are
    // still walked. Symlinks are skipped so nothing they point to is changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
    }
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  // Errors are ignored throughout, so the destructors never throw.
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

TempHome::TempHome() : path_(make_temp_dir()) {
  setenv("HOME", path_.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  unsetenv("GROK_HOME");
}

TempHome::~TempHome() { remove_all_writable(path_); }

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir() { remove_all_writable(path_); }

}  // namespace quorvel::testing
