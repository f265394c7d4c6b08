// test-labels: threads
#include "platform/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <thread>

namespace quorvel::platform {
namespace {

// The zeroed 64-byte array still yields a terminated string, empty if the call fails.
std::string kernel_name() {
  std::array<char, 64> name{};
  pthread_getname_np(pthread_self(), name.data(), name.size());
  return name.data();
}

TEST(ThreadName, TheKernelKeepsFifteenBytesTheProgramTheWholeName) {
  // The kernel keeps 15 bytes: the first name is exactly 15 and stays whole, while the last case's
  // 14 bytes plus a two-byte character would need 16, so only 14 are kept.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"claude-detector", "claude-detector"},
      {"antigravity-detector", "antigravity-det"},
      {"kwz-event-dispatch", "kwz-event-dispa"},
      {"fourteen-bytes\xc3\xa9", "fourteen-bytes"},  // never half a character
  };
  for (const auto& [name, kernel] : cases) {
    std::thread([name, kernel] {
      EXPECT_EQ(current_thread_name(), "");
      set_current_thread_name(name);
      EXPECT_EQ(current_thread_name(), name);
      EXPECT_EQ(kernel_name(), kernel);
    }).join();
  }
}

}  // namespace
}  // namespace quorvel::platform
