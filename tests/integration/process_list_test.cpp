/*
 * Checks the text that process_list_csv returns against processes the tests start themselves: each
 * running process is expected as one line of its quoted executable name and quoted pid, and
 * notification::parse_process_list picks the pids of agents out of that text. The children are
 * copies of /bin/sleep or /bin/true saved under the name a case needs, started through
 * ChildProcess, so the name that is listed comes from the copy's file name. Every case looks for
 * one exact line, because tests run at the same time and share the process list.
 */
#include "platform/process_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "commands/notification.h"
#include "support/child_process.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::platform {
namespace {

// /proc/self/exe is a link to the running binary, and its file name is what the listing must show
// for this test process.
std::string own_executable_name() { return std::filesystem::read_symlink("/proc/self/exe").filename().string(); }

// A copy of a harmless program under the name a test wants to see listed.
std::filesystem::path sleeper_named(const std::filesystem::path& folder, const std::string& name) {
  const auto copy = folder / name;
  // copy_file with default options throws if the destination already exists, so each name can be
  // copied only once per folder.
  std::filesystem::copy_file("/bin/sleep", copy);
  return copy;
}

TEST(ProcessListCsv, ListsThisProcessUnderItsExecutableName) {
  // The whole line is matched, quotes and newline included, so a pid that only begins with this
  // one (123 inside 1234) does not count.
  const std::string line = "\"" + own_executable_name() + "\",\"" + std::to_string(getpid()) + "\"\n";
  EXPECT_NE(process_list_csv().find(line), std::string::npos) << line;
}

TEST(ProcessListCsv, ItsLinesMatchAgentImageNamesWithoutExe) {
  const testing::TempDir folder;
  // An image name no other test stands in for: tests run at once and share the process list.
  testing::ChildProcess agent({sleeper_named(folder.path(), "Claude Code").string(), "30"});
  // The expected names are lower case and end in ".exe", while the running copy has capitals and
  // no extension, so the case passes only if parsing ignores case and the suffix.
  constexpr std::string_view kClaude[] = {"claude.exe", "claude code.exe"};
  const std::vector<std::uint32_t> expected = {static_cast<std::uint32_t>(agent.pid())};
  EXPECT_EQ(notification::parse_process_list(process_list_csv(), kClaude), expected);
}

TEST(ProcessListCsv, KeepsTheNameOfAnExecutableReplacedWhileItRuns) {
  const testing::TempDir folder;
  const auto program = sleeper_named(folder.path(), "codex");
  testing::ChildProcess agent({program.string(), "30"});
  // The running process keeps the deleted file open, and the listing must still show it under the
  // name it was started with.
  std::filesystem::remove(program);
  const std::string line = "\"codex\",\"" + std::to_string(agent.pid()) + "\"\n";
  EXPECT_NE(process_list_csv().find(line), std::string::npos) << line;
}

TEST(ProcessListCsv, LeavesOutAProcessThatHasEnded) {
  const testing::TempDir folder;
  std::filesystem::copy_file("/bin/true", folder.path() / "ended");
  // /bin/true exits at once but stays a zombie until ChildProcess stops it; waiting for state Z in
  // /proc/<pid>/stat makes sure the process has ended before the list is taken.
  testing::ChildProcess ended({(folder.path() / "ended").string()});  // not reaped until stopped
  const auto stat = "/proc/" + std::to_string(ended.pid()) + "/stat";
  ASSERT_TRUE(testing::wait_until([&] {
    std::string text;
    std::getline(std::ifstream(stat), text);
    return text.find(") Z ") != std::string::npos;
  }));
  // Only the ",pid" tail is searched, so a line with any name for this pid fails the case.
  EXPECT_EQ(process_list_csv().find(",\"" + std::to_string(ended.pid()) + "\"\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::platform
