// test-labels: x11
#include <gtest/gtest.h>

#include "program_support.h"
#include "support/program.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

void install_to(const fs::path& prefix) {
  run_program({QUORVEL_CMAKE, "--install", QUORVEL_BUILD_DIR, "--prefix", prefix.string()});
}

// desktop-file-validate's verdict on `entry`: empty when it finds nothing.
std::string validation_of(const fs::path& entry) {
  const TempDir folder;
  const auto report = folder.path() / "report.txt";
  ChildProcess validator({"desktop-file-validate", entry.string()}, report);
  const auto status = validator.wait_for_exit(std::chrono::seconds(60));
  return status == 0 ? read_file(report) : "status " + std::to_string(status.value_or(-1)) + ": " + read_file(report);
}

TEST(ProgramInstall, InstalledProgramFindsItsSoundPackInShare) {
  const ProgramHome home;
  const TempDir prefix;
  install_to(prefix.path());

  const fs::path root = fs::canonical(prefix.path());
  for (const char* file :
       {"bin/quorvel", "share/quorvel/sounds/finished/chime.wav", "share/quorvel/sounds/permission/ask.ogg",
        "share/icons/hicolor/512x512/apps/quorvel.png", "share/applications/dev.quorvel.app.desktop"}) {
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  }

  const auto program = home.start({(root / "bin" / "quorvel").string()});
  ASSERT_TRUE(home.wait_for_output("Sounds directory:")) << read_file(home.output_file());
  EXPECT_EQ(
      home.output_count(" INFO belvik_lib: Sounds directory: \"" + (root / "share/quorvel/sounds").string() + "\""),
      1U);
}

// The menu entry is named after the application's id and starts the program
// by the absolute path it was installed at, whatever PATH holds.
TEST(ProgramInstall, MenuEntryNamesTheInstalledProgramByItsPathAndIsValid) {
  const TempDir folder;
  struct Case {
    fs::path prefix;
    std::string exec;  // the Exec line's value
  };
  const fs::path plain = folder.path() / "plain";
  // A folder name with what the entry must quote and escape.
  const fs::path odd = folder.path() / R"(my "apps" $HOME `x`)";
  const Case cases[] = {
      {plain, (plain / "bin/quorvel").string()},
      {odd, "\"" + folder.path().string() + R"(/my \\"apps\\" \\$HOME \\`x\\`/bin/quorvel")"},
  };
  for (const auto& [prefix, exec] : cases) {
    SCOPED_TRACE(prefix.string());
    install_to(prefix);
    const auto entry = prefix / "share/applications/dev.quorvel.app.desktop";
    const std::string text = read_file(entry);
    for (const std::string line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Quorvel\n", "\nIcon=quorvel\n",
                                   "\nCategories=Utility;\n"}) {
      EXPECT_TRUE(text.contains(line)) << line;
    }
    EXPECT_TRUE(text.contains("\nExec=" + exec + "\n")) << text;
    EXPECT_EQ(validation_of(entry), "");
  }

  // Launched as a menu would, through GLib, the odd entry starts that program.
  const ProgramHome home;
  const auto launcher = home.start({"gio", "launch", (odd / "share/applications/dev.quorvel.app.desktop").string()});
  EXPECT_EQ(launcher->wait_for_exit(std::chrono::seconds(60)), 0);
  ASSERT_TRUE(home.wait_for_output("Sounds directory:")) << read_file(home.output_file());
  EXPECT_EQ(home.output_count("`x`/share/quorvel/sounds\""), 1U) << read_file(home.output_file());
  run_program({"gdbus", "call", "--session", "--dest", "dev.quorvel.app", "--object-path", "/dev/quorvel/app",
               "--method", "org.gtk.Actions.Activate", "quit", "[]", "{}"});
  EXPECT_TRUE(home.wait_for_output("Quit chosen: Quorvel ends"));
}

}  // namespace
}  // namespace quorvel::testing
