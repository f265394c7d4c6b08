// test-labels: threads
#include "detection/engine/event_channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quorvel::detection {
namespace {

using namespace std::chrono_literals;

// Copies of a sender share one count; the channel reports closed only after the last copy is gone,
// and values queued before that are still received.
TEST(EventChannel, DeliversInOrderThenReportsClosedOnceEverySenderIsGone) {
  auto [sender, receiver] = make_channel<int>();
  auto copy = sender;
  ASSERT_TRUE(sender.send(1));
  ASSERT_TRUE(copy.send(2));
  { auto gone = std::move(sender); }
  ASSERT_TRUE(copy.send(3));
  { auto gone = std::move(copy); }
  // What was sent before the last sender went is still received.
  EXPECT_EQ(receiver.receive(), 1);
  // A zero wait still returns a value already queued rather than timing out.
  EXPECT_EQ(receiver.receive_for(0ms), 2);
  EXPECT_EQ(receiver.receive(), 3);
  // Once closed and drained, receive gives nullopt while receive_for's error tells Closed apart
  // from Timeout.
  EXPECT_EQ(receiver.receive(), std::nullopt);
  EXPECT_EQ(receiver.receive_for(0ms).error(), ReceiveError::Closed);
}

TEST(EventChannel, ReceiveForTimesOutWhileSendersRemain) {
  auto [sender, receiver] = make_channel<int>();
  EXPECT_EQ(receiver.receive_for(20ms).error(), ReceiveError::Timeout);
}

// With no receiver, send fails and its error holds the moved-in value, so the caller keeps it.
TEST(EventChannel, SendFailsAndHandsTheValueBackOnceTheReceiverIsGone) {
  auto [sender, receiver] = make_channel<std::string>();
  { auto gone = std::move(receiver); }
  const auto sent = sender.send("kept");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "kept");
}

TEST(EventChannel, CopyAssignmentKeepsTheCountRight) {
  auto [first, receiver] = make_channel<int>();
  auto [other, other_receiver] = make_channel<int>();
  auto second = other;
  // Assignment must release second's hold on the other channel and add one to first's, or the two
  // checks below would fail.
  second = first;  // lets go of one sender of the other channel
  { auto gone = std::move(other); }
  EXPECT_EQ(other_receiver.receive_for(0ms).error(), ReceiveError::Closed);
  { auto gone = std::move(first); }
  // Timeout rather than Closed shows second now counts as a sender of first's channel.
  EXPECT_EQ(receiver.receive_for(0ms).error(), ReceiveError::Timeout);  // `second` still sends
}

TEST(EventChannel, ManySendersOnThreadsLoseNothingAndWakeABlockedReceiver) {
  constexpr int kThreads = 4;
  constexpr int kEach = 1000;
  auto [sender, receiver] = make_channel<int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread owns its own copy, so the receive loop below ends only after every thread has
    // finished and its copy is gone.
    threads.emplace_back([own = sender, t] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(own.send(t * kEach + i));
      }
    });
  }
  { auto gone = std::move(sender); }
  std::vector<int> last_of(kThreads, -1);
  int received = 0;
  while (const auto value = receiver.receive()) {
    // Values are t * kEach + i, so dividing recovers the thread, e.g. 2503 / 1000 = 2.
    const int thread = *value / kEach;
    EXPECT_GT(*value, last_of[thread]);  // each sender's values keep their order
    last_of[thread] = *value;
    ++received;
  }
  EXPECT_EQ(received, kThreads * kEach);
  for (auto& thread : threads) {
    thread.join();
  }
}

}  // namespace
}  // namespace quorvel::detection
