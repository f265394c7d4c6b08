#pragma once

#include <functional>
#include <memory>

#include "detection/engine/agent_event.h"
#include "detection/engine/event_channel.h"
#include "util/guarded.h"

namespace quorvel::detection {

// The hand-off point of a detector: copies share one slot whose callback is
// installed when the sink is made and destroyed with the last copy.
class EventSink {
 public:
  using Callback = std::function<void(AgentEvent)>;

  explicit EventSink(Callback callback);

  // Calls the callback with the slot's mutex held, so the events of one sink
  // are handed on one at a time; without a callback the event is dropped.
  void emit(AgentEvent event) const;

 private:
  util::Shared<Callback> slot_;
};

// The callback of every sink in the program: sends the event on the channel and
// drops it, without trace, once the receiving end is gone.
EventSink::Callback forward_event_to_channel(Sender<AgentEvent> sender);

}  // namespace quorvel::detection
