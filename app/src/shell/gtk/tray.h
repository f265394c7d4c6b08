#pragma once

#include <expected>
#include <memory>
#include <string>

#include "shell/shell.h"

namespace quorvel::shell::gtk {

// The tray icon with its menu: a StatusNotifierItem of our own on the session
// bus, its menu exported through dbusmenu, registered with the desktop's
// StatusNotifierWatcher (again for every watcher that appears, and again
// for a while when one refuses). Whenever no watcher holds the item, the X11
// tray icon stands in, and goes again when a watcher takes the item.
class Tray {
 public:
  static std::expected<std::unique_ptr<Tray>, std::string> create(TrayDefinition definition, Shell& shell);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Whether the icon is on screen: the item registered with a watcher, or
  // the X11 icon embedded in a tray.
  bool shown() const;

 private:
  struct State;
  explicit Tray(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quorvel::shell::gtk
