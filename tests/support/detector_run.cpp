/*
 * Starts a detector's worker through start_detector with a sink that forwards to a channel, and
 * hands it the gate's pause so the test paces cycles; the receiving end stays here for next_event,
 * arrived and stop. stop raises the stop flag and opens the gate, then drains the channel until
 * every sender is gone.
 */
#include "support/detector_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <utility>

namespace quorvel::testing {

using namespace std::chrono_literals;
using detection::AgentEvent;

// How long an event or the channel's close may take: as generous as wait_until.
constexpr auto kEventDeadline = 60s;

DetectorRun::DetectorRun(std::string thread_name, Worker worker) {
  auto [sender, receiver] = detection::make_channel<AgentEvent>();
  receiver_.emplace(std::move(receiver));
  detection::start_detector(
      state_, detection::EventSink(detection::forward_event_to_channel(std::move(sender))), std::move(thread_name),
      [worker = std::move(worker), pause = gate_.pause()](detection::StopFlag stop_flag, detection::EventSink sink) {
        worker(std::move(stop_flag), std::move(sink), pause);
      });
  // The first pause call marks set-up and the first cycle done, so tests start from a known state.
  EXPECT_TRUE(gate_.wait_for_cycles(1));
}

DetectorRun::~DetectorRun() { stop(); }

bool DetectorRun::run_cycle() { return gate_.run_one_cycle(); }

// Leaves out the first cycle, which the constructor already waited for.
std::size_t DetectorRun::later_cycles() const { return gate_.finished_cycles() - 1; }

std::optional<AgentEvent> DetectorRun::next_event() {
  auto event = receiver_->receive_for(kEventDeadline);
  return event ? std::optional(std::move(*event)) : std::nullopt;
}

std::vector<AgentEvent> DetectorRun::arrived() {
  std::vector<AgentEvent> events;
  // A zero wait takes only what is already queued and ends at the first empty or closed receive.
  while (auto event = receiver_->receive_for(0ms)) {
    events.push_back(std::move(*event));
  }
  return events;
}

std::vector<AgentEvent> DetectorRun::stop() {
  // A second stop, or the destructor after one, finds no receiver and returns nothing.
  if (!receiver_) {
    return {};
  }
  state_.stop_flag.set();
  // Opening after the flag is set frees a worker waiting in the pause, so it can see the flag and
  // return.
  gate_.open();
  auto events = receive_until_closed(*receiver_);
  receiver_.reset();
  return events;
}

std::optional<AgentEvent> first_event_at_own_pace(
    std::string thread_name,
    const std::function<void(detection::StopFlag, detection::EventSink, detection::CyclePause)>& worker,
    detection::CyclePause pause, const std::function<void()>& write) {
  auto [sender, receiver] = detection::make_channel<AgentEvent>();
  detection::DetectorState state;
  detection::start_detector(
      state, detection::EventSink(detection::forward_event_to_channel(std::move(sender))), std::move(thread_name),
      [worker, pause = std::move(pause)](detection::StopFlag stop_flag, detection::EventSink sink) {
        worker(std::move(stop_flag), std::move(sink), pause);
      });
  std::optional<AgentEvent> first;
  const auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
  // Each pass writes once and waits up to 100ms, so writing goes on until an event arrives or the
  // minute runs out.
  while (!first && std::chrono::steady_clock::now() < deadline) {
    write();
    if (auto event = receiver.receive_for(100ms)) {
      first = std::move(*event);
    }
  }
  state.stop_flag.set();
  // Draining until closed waits for the worker to let go of the sink before the local state goes
  // out of scope.
  static_cast<void>(receive_until_closed(receiver));
  return first;
}

std::vector<AgentEvent> receive_until_closed(detection::Receiver<AgentEvent>& receiver) {
  std::vector<AgentEvent> events;
  for (;;) {
    auto event = receiver.receive_for(kEventDeadline);
    if (!event) {
      EXPECT_EQ(event.error(), detection::ReceiveError::Closed);
      return events;
    }
    events.push_back(std::move(*event));
  }
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    names.push_back(name);
  }
  return names;
}

}  // namespace quorvel::testing
