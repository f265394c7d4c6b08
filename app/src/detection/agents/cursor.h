#pragma once

#include "detection/agents/editor_log_detector.h"

namespace quorvel::detection {

// The Cursor editor's folders, file words, kinds and phrases: the
// worker body is run_editor_log_detector with them.
extern const EditorLogValues kCursorValues;

}  // namespace quorvel::detection
