#include "support/detector_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace quorvel::testing {

using namespace std::chrono_literals;
using detection::AgentEvent;

DetectorRun::DetectorRun(std::string thread_name, Worker worker) {
  auto [sender, receiver] = detection::make_channel<AgentEvent>();
  receiver_.emplace(std::move(receiver));
  detection::start_detector(
      state_, detection::EventSink(detection::forward_event_to_channel(std::move(sender))), std::move(thread_name),
      [pause = gate_.pause(), worker = std::move(worker)](detection::StopFlag stop_flag, detection::EventSink sink) {
        worker(std::move(stop_flag), std::move(sink), pause);
      });
  EXPECT_TRUE(gate_.wait_for_cycles(1));
}

DetectorRun::~DetectorRun() { stop(); }

bool DetectorRun::poll() { return gate_.run_one_cycle(); }

std::size_t DetectorRun::polls() const { return gate_.finished_cycles() - 1; }

std::optional<AgentEvent> DetectorRun::next_event() {
  auto event = receiver_->receive_for(10s);
  return event ? std::optional(std::move(*event)) : std::nullopt;
}

std::vector<AgentEvent> DetectorRun::arrived() {
  std::vector<AgentEvent> events;
  while (auto event = receiver_->receive_for(0ms)) {
    events.push_back(std::move(*event));
  }
  return events;
}

std::vector<AgentEvent> DetectorRun::stop() {
  std::vector<AgentEvent> events;
  if (!receiver_) {
    return events;
  }
  state_.stop_flag.set();
  gate_.open();
  for (;;) {
    auto event = receiver_->receive_for(10s);
    if (!event) {
      EXPECT_EQ(event.error(), detection::ReceiveError::Closed);
      break;
    }
    events.push_back(std::move(*event));
  }
  receiver_.reset();
  return events;
}

}  // namespace quorvel::testing
