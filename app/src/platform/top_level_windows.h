#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace quorvel::platform {

// One top-level window of the desktop, valid only while it is being visited.
class TopLevelWindow {
 public:
  // The process that owns the window, as far as the window says.
  virtual std::optional<std::uint32_t> process_id() const = 0;
  // Whether the window belongs to another one (a dialog of its main window).
  virtual bool has_owner() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  // Brings a minimized window back to its normal state.
  virtual void restore() = 0;
  // Raises the window and gives it the input focus, as far as the desktop allows.
  virtual void bring_to_foreground() = 0;

 protected:
  ~TopLevelWindow() = default;
};

// Returns whether the walk should go on.
using WindowVisitor = std::function<bool(TopLevelWindow&)>;

// Visits the top-level windows from the topmost down until `visit` says stop.
// Without a reachable display there is no window to visit.
void enum_windows(const WindowVisitor& visit);

}  // namespace quorvel::platform
