// test-labels: threads
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "platform/free_memory.h"

namespace quorvel::platform {
namespace {

// Each detector gives memory back when its priming ends, and in an empty home
// they all end at once. Each test runs in a process of its own, so these are
// the process's first calls.
TEST(ReturnFreeMemory, ManyThreadsAtOnceAsTheFirstCalls) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      return_free_memory();
    });
  }
}

}  // namespace
}  // namespace quorvel::platform
