#pragma once

#include <filesystem>

namespace quorvel::testing {

// A fresh folder that stands in for the user's home for one test: HOME points
// at it and the XDG folders are cleared, so the program's own rules place
// config under home/.config. Set it up before the test starts any thread.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path config() const { return path_ / ".config"; }

 private:
  std::filesystem::path path_;
};

// A fresh empty folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quorvel::testing
