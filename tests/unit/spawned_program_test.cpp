#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <system_error>

#include "support/child_process.h"
#include "support/wait.h"

namespace quorvel::testing {
namespace {

// A test that crashes runs no destructor; the helpers it started must end with
// it all the same, or they keep the test runner's output open and it waits.
TEST(SpawnedProgram, EndsWithTheProcessThatStartedIt) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    auto* helper = new ChildProcess({"sleep", "600"});  // never deleted: the crash
    const pid_t pid = helper->pid();
    [[maybe_unused]] const auto written = write(pipe_ends[1], &pid, sizeof pid);
    _exit(1);
  }
  close(pipe_ends[1]);
  pid_t helper = 0;
  ASSERT_EQ(read(pipe_ends[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper));
  close(pipe_ends[0]);
  ASSERT_EQ(waitpid(test, nullptr, 0), test);
  // The helper is reparented to init, which reaps it once it is killed.
  EXPECT_TRUE(wait_until([&] { return !process_exists(helper); }));
}

TEST(SpawnedProgram, AProgramThatCannotStartThrowsAndOneThatCanIsReaped) {
  EXPECT_THROW(ChildProcess({"quorvel-no-such-program"}), std::system_error);
  ChildProcess helper({"true"});
  EXPECT_EQ(helper.wait_for_exit(std::chrono::seconds(60)), 0);
}

}  // namespace
}  // namespace quorvel::testing
