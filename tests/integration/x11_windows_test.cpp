// test-labels: x11
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>

#include "commands/notification.h"
#include "platform/top_level_windows.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/temp_home.h"
#include "support/wait.h"
#include "support/x_server.h"

// Xlib's macros (None, Bool, Status...) would break the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quorvel::notification {
namespace {

enum class Manager { Absent, Openbox };
void PrintTo(Manager manager, std::ostream* out) { *out << (manager == Manager::Absent ? "no manager" : "openbox"); }

const auto kOwnPid = static_cast<std::uint32_t>(getpid());
constexpr std::uint32_t kOtherPid = 1;

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

struct Look {
  std::uint32_t pid = kOwnPid;
  bool mapped = false;
  bool minimized = false;
  Window owner = None;
};

// Each test gets its own X server, and with it its own window manager if any;
// the test's windows are checked through the server's own answers.
class X11WindowSearch : public ::testing::TestWithParam<Manager> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_) << "cannot connect to " << server_.display();
    root_ = DefaultRootWindow(display_.get());
    if (GetParam() == Manager::Openbox) {
      manager_ = std::make_unique<testing::ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"});
      ASSERT_TRUE(manager_runs()) << "openbox did not take over the screen";
    }
  }

  // Openbox claims the screen before it handles requests and drops what comes
  // in between, so it runs once it has managed a probe window; until then the
  // probe is mapped again.
  bool manager_runs() {
    Display* display = display_.get();
    const Window probe = XCreateSimpleWindow(display, root_, 0, 0, 10, 10, 0, 0, 0);
    const bool running = testing::wait_until([&] {
      XMapWindow(display, probe);
      XSync(display, False);
      return testing::wait_until([&] { return wm_state(probe).has_value(); }, std::chrono::milliseconds(100));
    });
    XDestroyWindow(display, probe);
    XSync(display, False);
    return running;
  }

  bool managed() const { return GetParam() == Manager::Openbox; }

  Atom atom(const char* name) const { return XInternAtom(display_.get(), name, False); }

  std::optional<long> wm_state(Window window) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_.get(), window, atom("WM_STATE"), 0, 2, False, atom("WM_STATE"), &type, &format, &count,
                       &after, &data);
    std::optional<long> state;
    if (data != nullptr && count > 0) {
      state = reinterpret_cast<long*>(data)[0];
    }
    XFree(data);
    return state;
  }

  bool viewable(Window window) const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_.get(), window, &attributes);
    return attributes.map_state == IsViewable;
  }

  Window focused() const {
    Window window = None;
    int revert = 0;
    XGetInputFocus(display_.get(), &window, &revert);
    return window;
  }

  std::vector<Window> children(Window window) const {
    Window root = None;
    Window parent = None;
    Window* list = nullptr;
    unsigned count = 0;
    XQueryTree(display_.get(), window, &root, &parent, &list, &count);
    std::vector<Window> result(list, list + count);
    XFree(list);
    return result;
  }

  // The root's child that holds the window: its manager's frame, or the window itself.
  Window top_level_of(Window window) const {
    for (;;) {
      Window root = None;
      Window parent = None;
      Window* list = nullptr;
      unsigned count = 0;
      XQueryTree(display_.get(), window, &root, &parent, &list, &count);
      XFree(list);
      if (parent == root || parent == None) {
        return window;
      }
      window = parent;
    }
  }

  // Whether `upper` is stacked above `lower`, as the server keeps the root's children.
  bool stacked_above(Window upper, Window lower) const {
    const auto order = children(root_);
    const auto position = [&](Window window) { return std::ranges::find(order, top_level_of(window)) - order.begin(); };
    return position(upper) > position(lower);
  }

  // Which of two minimized windows comes first from the top: the manager's
  // stacking list covers unmapped clients, the root's children do without one.
  bool listed_above(Window upper, Window lower) const {
    if (!managed()) {
      return stacked_above(upper, lower);
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_.get(), root_, atom("_NET_CLIENT_LIST_STACKING"), 0, 1024, False, XA_WINDOW, &type,
                       &format, &count, &after, &data);
    const std::vector<Window> order(reinterpret_cast<Window*>(data), reinterpret_cast<Window*>(data) + count);
    XFree(data);
    return std::ranges::find(order, upper) > std::ranges::find(order, lower);
  }

  // Made the way a program makes its windows; with a manager, once it is done
  // with them: mapped ones shown, minimized ones iconified.
  Window make_window(const Look& look) {
    Display* display = display_.get();
    const Window window = XCreateSimpleWindow(display, root_, 20, 20, 160, 120, 0, 0, 0);
    const long pid = look.pid;
    XChangeProperty(display, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    if (look.owner != None) {
      XSetTransientForHint(display, window, look.owner);
    }
    if (look.minimized && !managed()) {
      const long state[] = {IconicState, None};
      XChangeProperty(display, window, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(state), 2);
    } else if (look.minimized) {
      XWMHints hints{};
      hints.flags = StateHint;
      hints.initial_state = IconicState;
      XSetWMHints(display, window, &hints);
      XMapWindow(display, window);
    } else if (look.mapped) {
      XMapWindow(display, window);
    }
    XSync(display, False);
    if (managed() && look.minimized) {
      EXPECT_TRUE(testing::wait_until([&] { return wm_state(window) == IconicState; }));
    } else if (managed() && look.mapped) {
      EXPECT_TRUE(testing::wait_until([&] { return wm_state(window) == NormalState && viewable(window); }));
    }
    return window;
  }

  // Another program's window, mapped last and holding the focus when the search starts.
  Window make_focused_other_window() {
    const Window other = make_window({.pid = kOtherPid, .mapped = true});
    XSetInputFocus(display_.get(), other, RevertToParent, CurrentTime);
    XSync(display_.get(), False);
    EXPECT_TRUE(testing::wait_until([&] { return focused() == other; }));
    return other;
  }

  // An owner that is never shown, so that no manager ties its owned window to it.
  Window make_owner() { return XCreateSimpleWindow(display_.get(), root_, 0, 0, 10, 10, 0, 0, 0); }

  testing::TempHome home_;  // openbox keeps its files under the test's home
  testing::XServer server_;
  std::unique_ptr<Display, DisplayCloser> display_{XOpenDisplay(server_.display().c_str())};
  Window root_ = None;
  std::unique_ptr<testing::ChildProcess> manager_;
};

TEST_P(X11WindowSearch, PassesOverAHiddenOwnedWindowAndRestoresAMinimizedOne) {
  const Window minimized = make_window({.minimized = true});
  const Window owned = make_window({.minimized = true, .owner = make_owner()});
  const Window other = make_focused_other_window();
  ASSERT_TRUE(listed_above(owned, minimized)) << "the owned window must be met first";

  EXPECT_TRUE(focus_first_window({kOtherPid + 7, kOwnPid}));
  EXPECT_TRUE(testing::wait_until([&] { return viewable(minimized) && focused() == minimized; }));
  EXPECT_TRUE(testing::wait_until([&] { return stacked_above(minimized, other); }));
  EXPECT_FALSE(viewable(owned));
}

TEST_P(X11WindowSearch, FocusesTheTopmostVisibleWindowOfTheProcesses) {
  const Window lower = make_window({.mapped = true});
  const Window upper = make_window({.mapped = true});
  const Window other = make_focused_other_window();

  EXPECT_TRUE(focus_first_window({kOwnPid}));
  EXPECT_TRUE(testing::wait_until([&] { return focused() == upper && stacked_above(upper, other); }));
  EXPECT_TRUE(stacked_above(upper, lower));
}

TEST_P(X11WindowSearch, LeavesEverythingAloneWhenNoWindowQualifies) {
  const Window withdrawn = make_window({});
  const Window owned = make_window({.minimized = true, .owner = make_owner()});
  const Window other = make_focused_other_window();

  EXPECT_FALSE(focus_first_window({kOwnPid}));
  XSync(display_.get(), False);
  EXPECT_EQ(focused(), other);
  EXPECT_FALSE(viewable(withdrawn));
  EXPECT_FALSE(viewable(owned));
}

TEST_P(X11WindowSearch, FocusAgentFindsTheAgentsProcessAndItsWindow) {
  const testing::TempDir folder;
  // An agent no other test stands in for: tests run at once and share the process list.
  const auto program = folder.path() / "Cursor";
  std::filesystem::copy_file("/bin/sleep", program);
  testing::ChildProcess agent({program.string(), "30"});
  const Window window = make_window({.pid = static_cast<std::uint32_t>(agent.pid()), .mapped = true});
  make_focused_other_window();
  const testing::LogCapture capture;
  testing::RecordingShell shell;

  focus_agent(shell, "cursor");
  EXPECT_TRUE(testing::wait_until([&] { return focused() == window; }));
  // The same test with the other manager may run a stand-in of its own meanwhile.
  const std::regex line(".* INFO belvik_lib::notification: Focused agent window for pids \\[(\\d+, )*" +
                        std::to_string(agent.pid()) + "(, \\d+)*\\]");
  EXPECT_TRUE(std::ranges::any_of(capture.lines(), [&](const auto& logged) { return std::regex_match(logged, line); }))
      << ::testing::PrintToString(capture.lines());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, X11WindowSearch, ::testing::Values(Manager::Absent, Manager::Openbox),
                         [](const auto& test) { return test.param == Manager::Absent ? "NoManager" : "Openbox"; });

TEST(X11WindowSearchWithoutDisplay, VisitsNothing) {
  for (const char* display : {static_cast<const char*>(nullptr), ":31999", "no-such-host.invalid:0"}) {
    display ? setenv("DISPLAY", display, 1) : unsetenv("DISPLAY");
    int visited = 0;
    platform::enum_windows([&](platform::TopLevelWindow&) { return ++visited, true; });
    EXPECT_EQ(visited, 0) << (display ? display : "unset");
  }
}

}  // namespace
}  // namespace quorvel::notification
