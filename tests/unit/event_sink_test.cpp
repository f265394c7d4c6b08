// test-labels: threads
#include "detection/engine/event_sink.h"
#include "support/finished_event.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvel::detection {
namespace {

using testing::finished;

using namespace std::chrono_literals;

TEST(EventSink, ForwardsToTheChannelAndClosesItWithTheLastCopy) {
  auto [sender, receiver] = make_channel<AgentEvent>();
  // Held in an optional so the original sink can be destroyed by reset while its copy lives on.
  std::optional<EventSink> sink(EventSink(forward_event_to_channel(std::move(sender))));
  auto copy = *sink;
  sink->emit(finished("claude"));
  copy.emit(finished("codex"));
  sink.reset();
  EXPECT_EQ(receiver.receive()->agent, "claude");
  EXPECT_EQ(receiver.receive()->agent, "codex");
  // Timeout, not Closed: the sender lives in the callback that copy shares, so the channel closes
  // only with the last sink copy.
  EXPECT_EQ(receiver.receive_for(0ms).error(), ReceiveError::Timeout);  // `copy` still holds the sender
  { auto gone = std::move(copy); }
  EXPECT_EQ(receiver.receive_for(0ms).error(), ReceiveError::Closed);
}

TEST(EventSink, EmittingIntoAClosedChannelOrWithoutCallbackDoesNothing) {
  auto [sender, receiver] = make_channel<AgentEvent>();
  const EventSink sink(forward_event_to_channel(std::move(sender)));
  { auto gone = std::move(receiver); }
  sink.emit(finished("claude"));
  sink.emit(finished("claude"));
  // Neither a send into a closed channel nor a null callback may throw or stop the test.
  EventSink(nullptr).emit(finished("claude"));
}

TEST(EventSink, EventsFromTwoThreadsEnterOneAtATime) {
  constexpr int kEach = 500;
  auto [sender, receiver] = make_channel<AgentEvent>();
  int inside = 0;  // guarded by the sink's own mutex, which the callback runs under
  bool overlapped = false;
  const EventSink sink([&inside, &overlapped, forward = forward_event_to_channel(std::move(sender))](AgentEvent e) {
    // inside exceeds 1 only if two emits run the callback at once; a plain int suffices because
    // emit serializes callbacks.
    overlapped = overlapped || ++inside != 1;
    forward(std::move(e));
    --inside;
  });
  std::thread other([sink] {
    for (int i = 0; i < kEach; ++i) {
      sink.emit(finished("codex"));
    }
  });
  for (int i = 0; i < kEach; ++i) {
    sink.emit(finished("claude"));
  }
  other.join();
  int received = 0;
  // After join every send has happened, so a zero-wait drain receives all 1000 events.
  while (receiver.receive_for(0ms)) {
    ++received;
  }
  EXPECT_EQ(received, 2 * kEach);
  EXPECT_FALSE(overlapped);
}

}  // namespace
}  // namespace quorvel::detection
