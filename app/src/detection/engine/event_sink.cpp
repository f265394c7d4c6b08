#include "detection/engine/event_sink.h"

#include <utility>

namespace quorvel::detection {

EventSink::EventSink(Callback callback) : slot_(util::make_shared_guarded<Callback>(std::move(callback))) {}

void EventSink::emit(AgentEvent event) const {
  if (!slot_) {
    return;
  }
  const auto callback = slot_->lock();
  if (*callback) {
    (*callback)(std::move(event));
  }
}

EventSink::Callback forward_event_to_channel(Sender<AgentEvent> sender) {
  return [sender = std::move(sender)](AgentEvent event) {
    // A closed channel hands the event back; it is dropped here.
    static_cast<void>(sender.send(std::move(event)));
  };
}

}  // namespace quorvel::detection
