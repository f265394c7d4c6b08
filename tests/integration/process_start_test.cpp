// test-labels: threads
#include "platform/process_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands/notification.h"
#include "support/child_process.h"
#include "support/recording_shell.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// A program that writes what it was started with into "started" beside itself:
// its pid, its session, where its standard input comes from and its arguments.
fs::path install_recorder(const fs::path& folder, const std::string& name) {
  // create_directories lets a recorder be installed into a folder that does not exist yet, as the
  // linked case does with "elsewhere".
  fs::create_directories(folder);
  const auto program = folder / name;
  // The script writes $$ (its pid), field 6 of /proc/$$/stat (its session id), the target of
  // descriptor 0 and then one argument per line. It writes to "started.tmp" and renames the file,
  // so wait_for_start never reads a half-written record.
  std::ofstream(program)
      << "#!/bin/sh\n"
         "out=\"$(dirname \"$0\")/started\"\n"
         "{ echo $$; cut -d' ' -f6 /proc/$$/stat; readlink /proc/$$/fd/0; for a; do printf '%s\\n' \"$a\"; done; }"
         " > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";
  // owner_all gives the execute bit; without it the program could not be started at all.
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// Overwrites PATH for the whole test process; /usr/bin and /bin stay on it so the script's
// dirname, cut, readlink and mv can still be found.
void on_path(const fs::path& folder) { setenv("PATH", (folder.string() + ":/usr/bin:/bin").c_str(), 1); }

struct Started {
  pid_t pid = 0;
  std::string session;
  std::string input;
  std::vector<std::string> arguments;
};

// Returns nullopt if no record appears before wait_until gives up. Otherwise the first three lines
// give pid, session and input, and every later line is one argument in order, so an empty argument
// comes back as an empty string.
std::optional<Started> wait_for_start(const fs::path& folder) {
  const auto record = folder / "started";
  if (!testing::wait_until([&] { return fs::exists(record); })) {
    return std::nullopt;
  }
  std::ifstream in(record);
  Started started;
  std::string line;
  std::getline(in, line);
  started.pid = std::stoi(line);
  std::getline(in, started.session);
  std::getline(in, started.input);
  while (std::getline(in, line)) {
    started.arguments.push_back(line);
  }
  return started;
}

void expect_detached_and_reaped(const Started& started) {
  // A session id equal to the pid means the program leads a session of its own, apart from the
  // test's.
  EXPECT_EQ(started.session, std::to_string(started.pid));
  EXPECT_EQ(started.input, "/dev/null");
  // Once the script has finished, its pid must disappear; if nothing waits for the child, it would
  // stay behind as a zombie.
  EXPECT_TRUE(testing::wait_until([&] { return !testing::process_exists(started.pid); }))
      << "the ended program stays behind as a zombie";
}

TEST(StartDetached, RunsTheProgramFromPathWithItsArgumentsAndReapsIt) {
  const testing::TempDir bin;
  install_recorder(bin.path(), "recorder");
  on_path(bin.path());
  // The empty argument, the space and the shell characters must all arrive unchanged: no word
  // splitting, no expansion of $HOME or *, and no dropped empty string.
  ASSERT_TRUE(start_detached("recorder", {"", "two words", "$HOME;*"}).has_value());
  const auto started = wait_for_start(bin.path());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->arguments, (std::vector<std::string>{"", "two words", "$HOME;*"}));
  expect_detached_and_reaped(*started);
}

TEST(StartDetached, ReportsAProgramThatCannotStart) {
  const testing::TempDir bin;
  on_path(bin.path());
  // PATH holds only an empty folder plus the system folders, so the name cannot be found, and the
  // error text must name the program.
  const auto missing = start_detached("no-such-program");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("no-such-program"), std::string::npos) << missing.error();
}

TEST(FocusAgentStart, AntigravityIsStartedFromPathWhenNotRunning) {
  const testing::TempHome home;
  const testing::TempDir bin;
  install_recorder(bin.path(), "antigravity");
  on_path(bin.path());
  testing::RecordingShell shell;
  // The agent name is given in mixed case, yet the program installed on PATH is found by its
  // lower-case name.
  notification::focus_agent(shell, "AntiGravity");
  const auto started = wait_for_start(bin.path());
  ASSERT_TRUE(started);
  EXPECT_TRUE(started->arguments.empty());
  expect_detached_and_reaped(*started);
}

TEST(FocusAgentStart, GrokIsStartedFromTheProfileWhenNotRunning) {
  const struct {
    const char* agent;
    bool as_link;  // a link counts as the file it points to
  } cases[] = {{"grok", false}, {"Grok-CLI", true}};
  // Each case gets a fresh TempHome, so one case's record can never satisfy the other case's wait.
  for (const auto& c : cases) {
    const testing::TempHome home;
    const auto bin = home.path() / ".grok" / "bin";
    if (c.as_link) {
      fs::create_directories(bin);
      // $0 is the path the program was started by, so when the link is what gets run the record is
      // written in .grok/bin beside the link, which is where the wait looks.
      fs::create_symlink(install_recorder(home.path() / "elsewhere", "grok-binary"), bin / "grok");
    } else {
      install_recorder(bin, "grok");
    }
    testing::RecordingShell shell;
    notification::focus_agent(shell, c.agent);
    const auto started = wait_for_start(bin);
    ASSERT_TRUE(started) << c.agent;
    EXPECT_TRUE(started->arguments.empty());
    expect_detached_and_reaped(*started);
  }
}

}  // namespace
}  // namespace quorvel::platform
