#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The core reaches every outside service (the toolkit, the X server, audio,
// file watching, the POSIX calls) only through the interfaces in platform/ and
// shell/shell.h. So it may include the C++ standard library, the libraries it
// links, and its own headers; nothing else.
constexpr std::array<std::string_view, 5> kCoreLibraries = {"nlohmann/", "spdlog/", "fmt/", "unicode/", "brotli/"};

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// An include directive as written: `<name>` or `"name"`.
bool core_may_include(std::string_view directive, const std::vector<std::string>& core_files) {
  if (directive.size() < 3) {
    return false;
  }
  const std::string_view name = directive.substr(1, directive.size() - 2);
  if (directive.front() == '"' && directive.back() == '"') {
    const std::string suffix = "/" + std::string(name);
    return std::ranges::any_of(core_files, [&](const std::string& file) { return file.ends_with(suffix); });
  }
  if (directive.front() != '<' || directive.back() != '>') {
    return false;
  }
  // The C++ library's headers are the names without a folder or an extension.
  if (std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; })) {
    return true;
  }
  return std::ranges::any_of(kCoreLibraries, [&](std::string_view library) { return name.starts_with(library); });
}

TEST(CoreIncludes, TellTheCoreOwnAndStandardHeadersFromOutsideServices) {
  const std::vector<std::string> core = {"/src/app/src/platform/files.h", "/src/app/src/shell/shell.h",
                                         "/src/app/src/detection/engine/cooldown.h"};
  const std::pair<std::string_view, bool> cases[] = {
      {"<string>", true},
      {"<cstdint>", true},
      {"<string_view>", true},
      {"<fmt/format.h>", true},
      {"<spdlog/logger.h>", true},
      {"<unicode/uchar.h>", true},
      {"\"platform/files.h\"", true},
      {"\"shell/shell.h\"", true},
      {"\"detection/engine/cooldown.h\"", true},
      {"<X11/Xlib.h>", false},
      {"<portaudio.h>", false},
      {"<sndfile.h>", false},
      {"<alsa/asoundlib.h>", false},
      {"<gtk/gtk.h>", false},
      {"<webkit2/webkit2.h>", false},
      {"<gio/gio.h>", false},
      {"<sys/inotify.h>", false},
      {"<unistd.h>", false},
      {"<pthread.h>", false},
      {"<stdio.h>", false},
      {"<bits/stl_algo.h>", false},
      {"\"shell/gtk/gtk_shell.h\"", false},
      {"\"X11/Xlib.h\"", false},
      {"\"les.h\"", false},
      {"ACCESS_HEADER", false},
      {"<>", false},
  };
  for (const auto& [directive, allowed] : cases) {
    EXPECT_EQ(core_may_include(directive, core), allowed) << directive;
  }
}

TEST(CoreIncludes, NoCoreFileIncludesAnOutsideService) {
  const std::vector<std::string> core_files = lines_of(QUORVEL_CORE_FILES);
  // The list is the core target's own: its interfaces, none of the Linux layer.
  const auto listed = [&](std::string_view part) {
    return std::ranges::any_of(core_files, [&](const std::string& file) { return file.contains(part); });
  };
  ASSERT_TRUE(listed("/src/platform/files.h") && listed("/src/shell/shell.h")) << QUORVEL_CORE_FILES;
  ASSERT_FALSE(listed("/src/platform/linux/") || listed("/src/shell/gtk/")) << QUORVEL_CORE_FILES;
  const std::regex include_line(R"(^\s*#\s*include\s*(.*?)\s*(//.*)?$)");
  for (const std::string& file : core_files) {
    const std::vector<std::string> lines = lines_of(file);
    EXPECT_FALSE(lines.empty()) << file;
    for (std::size_t index = 0; index < lines.size(); ++index) {
      std::smatch match;
      if (std::regex_match(lines[index], match, include_line) && !core_may_include(match.str(1), core_files)) {
        ADD_FAILURE() << fs::path(file).lexically_proximate(QUORVEL_SOURCE_DIR).string() << ":" << index + 1
                      << " includes " << match.str(1)
                      << ": the core reaches outside services only through platform/*.h and shell/shell.h";
      }
    }
  }
}

}  // namespace
}  // namespace quorvel
