// test-labels: x11
// gtest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/default_window_icon.h"
#include "shell_host_support.h"

namespace quorvel::testing {
namespace {

struct Display {
  // Other tests' windows come and go on this server: a window gone between
  // listing and asking is no reason for Xlib's default handler to exit.
  Display() {
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ::Display* x = XOpenDisplay(nullptr);
  ~Display() {
    if (x != nullptr) {
      XCloseDisplay(x);
    }
  }
  Atom atom(const char* name) const { return XInternAtom(x, name, False); }

  std::vector<unsigned long> cardinals(Window window, const char* property) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(x, window, atom(property), 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count,
                           &remaining, &data) == Success &&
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
};

struct Started {
  ShellHost host;
  Display display;
  Window window = 0;

  Started() {
    if (display.x == nullptr || !host.wait_for_record("setup")) {
      return;
    }
    wait_until([&] {
      const auto found = display.window_of(host.process().pid());
      window = found.value_or(0);
      return found.has_value();
    });
  }
};

TEST(ShellWindow, OpensCentredAt480By640WithItsTitleAndIcon) {
  Started started;
  ASSERT_NE(started.window, 0U) << "no mapped window of the host";
  auto* x = started.display.x;

  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(x, started.window, &attributes), 0);
  EXPECT_EQ(attributes.width, 480);
  EXPECT_EQ(attributes.height, 640);
  EXPECT_EQ(attributes.x, (DisplayWidth(x, DefaultScreen(x)) - 480) / 2);
  EXPECT_EQ(attributes.y, (DisplayHeight(x, DefaultScreen(x)) - 640) / 2);

  EXPECT_EQ(started.display.utf8(started.window, "_NET_WM_NAME"), "Quorvel");
  // _NET_WM_ICON: width, height, then each pixel as ARGB.
  std::vector<unsigned long> expected_icon = {16, 16};
  const auto& rgba = context::default_window_icon_rgba;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    expected_icon.push_back(static_cast<unsigned long>(rgba[i + 3]) << 24 | static_cast<unsigned long>(rgba[i]) << 16 |
                            static_cast<unsigned long>(rgba[i + 1]) << 8 | rgba[i + 2]);
  }
  EXPECT_EQ(started.display.cardinals(started.window, "_NET_WM_ICON"), expected_icon);
}

TEST(ShellWindow, CloseRequestReachesTheHandlerWhichKeepsTheWindowAndHidesIt) {
  Started started;
  ASSERT_NE(started.window, 0U) << "no mapped window of the host";
  auto* x = started.display.x;

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = started.window;
  event.xclient.message_type = started.display.atom("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(started.display.atom("WM_DELETE_WINDOW"));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, started.window, False, NoEventMask, &event);
  XFlush(x);

  ASSERT_TRUE(started.host.wait_for_record("close main"));
  EXPECT_TRUE(wait_until([&] { return started.display.map_state(started.window) == IsUnmapped; }));
  EXPECT_EQ(started.host.process().wait_for_exit(std::chrono::milliseconds(0)), std::nullopt);
  XWindowAttributes attributes{};
  EXPECT_NE(XGetWindowAttributes(x, started.window, &attributes), 0) << "the window was destroyed";
}

}  // namespace
}  // namespace quorvel::testing
