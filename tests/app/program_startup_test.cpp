// test-labels: x11
#include <gtest/gtest.h>

#include <regex>

#include "program_support.h"
#include "x_display.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Returns the index of the first line containing `text`, or `lines.size()` when none does, so a
// missing line sorts after every present one.
std::size_t first_line_with(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<std::size_t>(std::ranges::find_if(lines, [&](const auto& line) { return line.contains(text); }) -
                                  lines.begin());
}

TEST(ProgramStartUp, LogsItsLinesWritesTheDefaultSettingsOpensItsWindowAndDetects) {
  const ProgramHome home;
  const TestDisplay display;
  ASSERT_NE(display.x, nullptr);
  const auto program = home.start();

  Window window = 0;
  // Polls until the program's pid owns a mapped window; `window_of` yields an optional, and 0
  // stands for none.
  ASSERT_TRUE(wait_until([&] {
    window = display.window_of(program->pid()).value_or(0);
    return window != 0;
  })) << "no mapped window";
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(display.x, window, &attributes), 0);
  EXPECT_EQ(attributes.width, 480);
  EXPECT_EQ(attributes.height, 640);
  EXPECT_EQ(display.utf8(window, "_NET_WM_NAME"), "Quorvel");

  ASSERT_TRUE(home.wait_for_output("Detection engine started"));
  EXPECT_TRUE(home.wait_for_output("Claude detector watching"));
  const auto lines = home.output_lines();
  // Every log line must be a UTC timestamp with six fractional digits, a level padded to five
  // characters (hence " INFO" and " WARN"), a lowercase `::`-joined target, then a message that
  // starts with a non-space.
  const std::regex form(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (TRACE|DEBUG| INFO| WARN|ERROR) [a-z_]+(::[a-z_]+)*: \S.*)");
  for (const auto& line : lines) {
    EXPECT_TRUE(std::regex_match(line, form)) << line;
  }
  // The build puts the sound pack beside the program, in its resource folder.
  const std::string sounds_line =
      " INFO belvik_lib: Sounds directory: \"" + (program_path().parent_path() / "sounds").string() + "\"";
  // If the sounds line were missing, its index would be `lines.size()`, which is not less than the
  // detection line's index, so the check fails.
  EXPECT_LT(first_line_with(lines, sounds_line),
            first_line_with(lines, " INFO belvik_lib::detection: Detection engine started"))
      << "the sounds folder is settled before detection starts";
  // An index equal to `lines.size()` means no line mentions a tray failure.
  EXPECT_EQ(first_line_with(lines, "Tray setup failed"), lines.size());

  // The exact byte size of the default settings file, so any change to the defaults or their
  // formatting shows up here.
  EXPECT_EQ(fs::file_size(home.settings_file()), 323U);
  EXPECT_EQ(home.settings().value("enabled", false), true);
  EXPECT_EQ(program->wait_for_exit(std::chrono::milliseconds(0)), std::nullopt) << "it keeps running";
}

TEST(ProgramStartUp, WithoutADisplayItStopsWithTheShellsReasonAndStatus101) {
  const ProgramHome home;
  // Unset in this process so the child inherits no display at all.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const auto errors = home.path() / "errors.txt";
  // `sh` sends the program's standard error to `errors.txt`; `$0` and `$1` are the two arguments
  // after the script.
  const auto program = home.start({"sh", "-c", "exec \"$0\" 2>\"$1\"", program_path().string(), errors.string()});

  EXPECT_EQ(program->wait_for_exit(std::chrono::seconds(60)), 101);
  EXPECT_TRUE(read_file(errors).contains("error while running Quorvel: cannot start GTK: no display\n"))
      << read_file(errors);
  EXPECT_TRUE(fs::exists(home.settings_file())) << "start-up went as far as the shell";
  EXPECT_EQ(home.output_count("Detection engine started"), 0U);
}

}  // namespace
}  // namespace quorvel::testing
