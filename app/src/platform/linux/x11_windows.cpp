#include "platform/top_level_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvel::platform {
namespace {

// How long a window that was asked to map is given to become viewable before
// it is given the focus (which X refuses for a window that is not).
constexpr std::chrono::milliseconds kMapTimeout{1000};
constexpr std::chrono::milliseconds kMapRecheck{10};
constexpr long kSourcePager = 2;             // _NET_ACTIVE_WINDOW source: a direct user action
constexpr long kMaxPropertyLongs = 1 << 20;  // far more windows than any desktop has

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using Connection = std::unique_ptr<Display, DisplayCloser>;

// Xlib reports request errors through one process-wide handler whose default
// ends the process. A window may vanish at any moment of the walk, so errors on
// our own connection are ignored while it is open; errors on other connections
// (the toolkit's) still go to the handler that was there before.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    trapped_ = display;
    previous_ = XSetErrorHandler(&ignore_own_errors);
  }
  ~ErrorTrap() {
    XSync(display_, False);  // lets errors of the last requests arrive while trapped
    XSetErrorHandler(previous_);
    trapped_ = nullptr;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  static int ignore_own_errors(Display* display, XErrorEvent* error) {
    if (display == trapped_ || previous_ == nullptr) {
      return 0;
    }
    return previous_(display, error);
  }

  Display* display_;
  static inline Display* trapped_ = nullptr;
  static inline XErrorHandler previous_ = nullptr;
};

struct XFreeDeleter {
  void operator()(unsigned char* data) const { XFree(data); }
};

// The 32-bit items of a property of the given type; empty when it is absent or of another form.
std::optional<std::vector<unsigned long>> property_items(Display* display, Window window, Atom property, Atom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* raw = nullptr;
  const int status = XGetWindowProperty(display, window, property, 0, kMaxPropertyLongs, False, type, &actual_type,
                                        &actual_format, &count, &remaining, &raw);
  const std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  if (status != Success || actual_type != type || actual_format != 32) {
    return std::nullopt;
  }
  // Xlib hands format-32 items over as longs, whatever the size of a long.
  const auto* items = reinterpret_cast<const unsigned long*>(data.get());
  return std::vector<unsigned long>(items, items + count);
}

std::optional<unsigned long> first_item(Display* display, Window window, Atom property, Atom type) {
  const auto items = property_items(display, window, property, type);
  if (!items || items->empty()) {
    return std::nullopt;
  }
  return items->front();
}

// The open display with what the walk needs to know of it.
class Desktop {
 public:
  explicit Desktop(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
    const char* names[] = {"_NET_WM_PID", "WM_STATE", "_NET_ACTIVE_WINDOW", "_NET_SUPPORTED",
                           "_NET_CLIENT_LIST_STACKING"};
    Atom atoms[std::size(names)] = {};
    XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
    net_wm_pid_ = atoms[0];
    wm_state_ = atoms[1];
    net_active_window_ = atoms[2];
    const Atom net_supported = atoms[3];
    client_list_stacking_ = atoms[4];
    const auto supported = property_items(display, root_, net_supported, XA_ATOM);
    activate_through_manager_ = supported && std::ranges::find(*supported, net_active_window_) != supported->end();
  }

  // Top to bottom. A window manager keeps its clients' stacking order (bottom
  // first) on the root; without one, the root's children are the top-level
  // windows, which the server also lists bottom first.
  std::vector<Window> top_level_windows() const {
    if (auto stacking = property_items(display_, root_, client_list_stacking_, XA_WINDOW)) {
      return {stacking->rbegin(), stacking->rend()};
    }
    auto windows = children(root_);
    std::ranges::transform(windows, windows.begin(), [this](Window child) { return client_window(child); });
    std::ranges::reverse(windows);
    return windows;
  }

  std::optional<std::uint32_t> process_id(Window window) const {
    const auto pid = first_item(display_, window, net_wm_pid_, XA_CARDINAL);
    if (!pid || *pid > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(*pid);
  }

  bool has_owner(Window window) const {
    Window owner = None;
    return XGetTransientForHint(display_, window, &owner) != 0 && owner != None;
  }

  bool is_visible(Window window) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable;
  }

  bool is_minimized(Window window) const {
    const auto state = first_item(display_, window, wm_state_, wm_state_);
    return state && *state == IconicState;
  }

  // With a window manager the request goes to it, which de-iconifies, raises
  // and focuses; without one the window is mapped on top directly.
  void restore(Window window) const {
    if (activate_through_manager_) {
      request_activation(window);
    } else {
      map_raised(window);
    }
  }

  void bring_to_foreground(Window window) const {
    if (activate_through_manager_) {
      request_activation(window);
    } else if (map_raised(window)) {
      XSetInputFocus(display_, window, RevertToParent, CurrentTime);
      XSync(display_, False);
    }
  }

 private:
  std::vector<Window> children(Window window) const {
    Window root = None;
    Window parent = None;
    Window* list = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window, &root, &parent, &list, &count) == 0) {
      return {};
    }
    std::vector<Window> result(list, list + count);
    XFree(list);
    return result;
  }

  // A reparenting manager puts each client in a frame of its own: the client is
  // the window below that carries WM_STATE. Without one it is the window itself.
  Window client_window(Window top) const {
    std::vector<Window> level{top};
    while (!level.empty()) {
      for (const Window window : level) {
        if (property_items(display_, window, wm_state_, wm_state_)) {
          return window;
        }
      }
      std::vector<Window> next;
      for (const Window window : level) {
        const auto below = children(window);
        next.insert(next.end(), below.begin(), below.end());
      }
      level = std::move(next);
    }
    return top;
  }

  void request_activation(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = net_active_window_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = kSourcePager;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display_, False);
  }

  // Maps and raises the window and waits until it is viewable; whether it is.
  bool map_raised(Window window) const {
    XSelectInput(display_, window, StructureNotifyMask);
    XMapRaised(display_, window);
    XSync(display_, False);
    const auto deadline = std::chrono::steady_clock::now() + kMapTimeout;
    while (!is_visible(window)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      // A map notification wakes the wait at once; a manager that maps a
      // frame around the window sends us none, hence the recheck.
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      poll(&connection, 1, static_cast<int>(kMapRecheck.count()));
      while (XPending(display_) > 0) {
        XEvent ignored;
        XNextEvent(display_, &ignored);
      }
    }
    return true;
  }

  Display* display_;
  Window root_;
  Atom net_wm_pid_ = None;
  Atom wm_state_ = None;
  Atom net_active_window_ = None;
  Atom client_list_stacking_ = None;
  bool activate_through_manager_ = false;
};

class X11Window final : public TopLevelWindow {
 public:
  X11Window(const Desktop& desktop, Window window) : desktop_(desktop), window_(window) {}

  std::optional<std::uint32_t> process_id() const override { return desktop_.process_id(window_); }
  bool has_owner() const override { return desktop_.has_owner(window_); }
  bool is_visible() const override { return desktop_.is_visible(window_); }
  bool is_minimized() const override { return desktop_.is_minimized(window_); }
  void restore() override { desktop_.restore(window_); }
  void bring_to_foreground() override { desktop_.bring_to_foreground(window_); }

 private:
  const Desktop& desktop_;
  Window window_;
};

}  // namespace

void enum_windows(const WindowVisitor& visit) {
  // One walk at a time: the error trap swaps a process-wide handler.
  static std::mutex walking;
  const std::lock_guard lock(walking);
  // Opened per walk: the walk is rare, and a display that comes or goes in
  // between is simply found or not found next time.
  const Connection connection(XOpenDisplay(nullptr));
  if (!connection) {
    return;
  }
  const ErrorTrap trap(connection.get());
  const Desktop desktop(connection.get());
  for (const Window window : desktop.top_level_windows()) {
    X11Window visited(desktop, window);
    if (!visit(visited)) {
      break;
    }
  }
}

}  // namespace quorvel::platform
