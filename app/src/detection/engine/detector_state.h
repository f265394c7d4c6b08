#pragma once

#include "detection/engine/stop_flag.h"

namespace quorvel::detection {

// One per agent and detection run: owned by the agent's supervisor, cleared by
// the detector's start operation, polled by its worker, set when the run stops.
struct DetectorState {
  StopFlag stop_flag;
};

}  // namespace quorvel::detection
