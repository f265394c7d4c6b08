// test-labels: x11
#include <gtest/gtest.h>

#include "program_support.h"
#include "support/program.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

TEST(ProgramInstall, InstalledProgramFindsItsSoundPackInShare) {
  const ProgramHome home;
  const TempDir prefix;
  run_program({QUORVEL_CMAKE, "--install", QUORVEL_BUILD_DIR, "--prefix", prefix.path().string()});

  const fs::path root = fs::canonical(prefix.path());
  for (const char* file : {"bin/quorvel", "share/quorvel/sounds/finished/chime.wav",
                           "share/quorvel/sounds/permission/ask.ogg", "share/icons/hicolor/512x512/apps/quorvel.png"}) {
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  }
  const std::string entry = read_file(root / "share/applications/quorvel.desktop");
  for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Quorvel\n", "\nExec=quorvel\n",
                           "\nIcon=quorvel\n", "\nCategories=Utility;\n"}) {
    EXPECT_TRUE(entry.contains(line)) << line;
  }

  const auto program = home.start({(root / "bin" / "quorvel").string()});
  ASSERT_TRUE(home.wait_for_output("Sounds directory:")) << read_file(home.output_file());
  EXPECT_EQ(
      home.output_count(" INFO belvik_lib: Sounds directory: \"" + (root / "share/quorvel/sounds").string() + "\""),
      1U);
}

}  // namespace
}  // namespace quorvel::testing
