#pragma once

#include "detection/engine/detector_state.h"
#include "detection/engine/event_sink.h"

namespace quorvel::detection {

// One start operation per agent, called once per run by the agent's supervisor
// with exclusive access to its state. Each returns at once, having cleared the
// state's stop flag and started the agent's worker thread.
void start_claude_detector(DetectorState& state, EventSink sink);
void start_codex_detector(DetectorState& state, EventSink sink);
void start_grok_detector(DetectorState& state, EventSink sink);
void start_antigravity_detector(DetectorState& state, EventSink sink);
void start_cursor_detector(DetectorState& state, EventSink sink);
void start_windsurf_detector(DetectorState& state, EventSink sink);

}  // namespace quorvel::detection
