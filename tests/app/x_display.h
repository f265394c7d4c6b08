#pragma once

// gtest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::testing {

struct TestDisplay {
  // Other tests' windows come and go on this server: a window gone between
  // listing and asking is no reason for Xlib's default handler to exit.
  TestDisplay() {
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ::Display* x = XOpenDisplay(nullptr);
  ~TestDisplay() {
    if (x != nullptr) {
      XCloseDisplay(x);
    }
  }
  Atom atom(const char* name) const { return XInternAtom(x, name, False); }

  // The format-32 items of a property: CARDINAL unless another type is named.
  std::vector<unsigned long> cardinals(Window window, const char* property, Atom of_type = XA_CARDINAL) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(x, window, atom(property), 0, 1 << 20, False, of_type, &type, &format, &count, &remaining,
                           &data) == Success &&
        data != nullptr) {
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        values.push_back(longs[i] & 0xFFFFFFFFUL);  // format-32 items come as (sign-extended) longs
      }
      XFree(data);
    }
    return values;
  }

  std::string utf8(Window window, const char* property) const {
    XTextProperty text{};
    std::string result;
    if (XGetTextProperty(x, window, &text, atom(property)) != 0 && text.value != nullptr) {
      result.assign(reinterpret_cast<const char*>(text.value), text.nitems);
      XFree(text.value);
    }
    return result;
  }

  int map_state(Window window) const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(x, window, &attributes);
    return attributes.map_state;
  }

  // The mapped top-level window of a process (GTK marks its windows with
  // _NET_WM_PID); other tests' windows share this X server.
  std::optional<Window> window_of(pid_t pid) const {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
      for (unsigned int i = 0; i < count && !found; ++i) {
        const auto owner = cardinals(children[i], "_NET_WM_PID");
        if (owner.size() == 1 && owner[0] == static_cast<unsigned long>(pid) && map_state(children[i]) == IsViewable) {
          found = children[i];
        }
      }
      XFree(children);
    }
    return found;
  }

  // What a window manager sends when the user clicks the close button: a
  // request the program may refuse (xdotool windowclose destroys instead).
  void request_close(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    XFlush(x);
  }
};

}  // namespace quorvel::testing
