// test-labels: x11
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "page_bridge.h"
#include "program_support.h"
#include "support/program.h"
#include "support/x_server.h"
#include "test_bus.h"
#include "x_display.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The processes whose parent is `parent`, by the name the kernel keeps (15 bytes).
std::vector<pid_t> children_named(pid_t parent, std::string_view name) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) {
      continue;
    }
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) {
      continue;
    }
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && text.substr(open + 1, close - open - 1) == name) {
      found.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  return found;
}

// The program's window and page, driven through WebKitWebDriver.
struct DrivenPage {
  ProgramHome home;
  std::unique_ptr<WebDriverSession> driver;

  ::testing::AssertionResult start() {
    setenv("QUORVEL_TEST_AUTOMATION", "1", 1);
    auto session = WebDriverSession::start(home.launcher());
    if (!session) {
      return ::testing::AssertionFailure() << session.error();
    }
    driver = std::move(*session);
    return answers() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the page never answered";
  }
  // Whether the page's bridge answers a command now.
  bool answers() {
    const auto answer = invoke_all(*driver, json::parse(R"([["get_detection_status", {}]])"));
    return answer.is_array() && answer[0].contains("ok");
  }
  std::string url() { return driver->current_url().value_or(""); }
};

void use_bus(const TestBus& bus) { setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1); }

Window wait_for_window(const TestDisplay& display, pid_t pid) {
  Window window = 0;
  wait_until([&] {
    window = display.window_of(pid).value_or(0);
    return window != 0;
  });
  return window;
}

// WebKit ends a driver's session with the page's process, so the page's
// answers are seen through the tray: "Enable / Disable" reaches the page, which
// saves the settings and stops detection through its commands.
TEST(ProgramWindow, KilledPageProcessIsReplacedAndThePageAnswersAgain) {
  TestBus bus;
  ASSERT_TRUE(bus.ready() && bus.own_watcher());
  use_bus(bus);
  const ProgramHome home;
  const auto program = home.start();
  ASSERT_TRUE(bus.pump_until([&] { return !bus.registered().empty(); }, std::chrono::seconds(60)))
      << "the tray item never registered";
  const auto service = bus.registered().front();
  const auto items = tray_menu(bus, service);
  ASSERT_EQ(items.size(), 4U);
  // "Enable / Disable" until the page has saved the switch so.
  const auto toggled_to = [&](bool enabled, std::chrono::milliseconds within) {
    return retry_until([&] { click_menu_item(bus, service, items[1].id); },
                       [&] { return home.settings().value("enabled", !enabled) == enabled; },
                       std::chrono::milliseconds(500), within);
  };
  // The first page has loaded and listens: no process still starting is killed.
  ASSERT_TRUE(toggled_to(false, std::chrono::seconds(60)));

  const auto web_processes = children_named(program->pid(), "WebKitWebProces");
  ASSERT_EQ(web_processes.size(), 1U);
  ASSERT_EQ(kill(web_processes.front(), SIGKILL), 0);
  // About 2 s under the sanitizers on a quiet machine; the deadline leaves room
  // for a busy one.
  EXPECT_TRUE(toggled_to(true, std::chrono::seconds(60))) << "the page did not come back";
  EXPECT_TRUE(home.wait_for_output("Detection engine started", 2));
  EXPECT_EQ(home.output_count(" WARN quorvel_shell: web-process-terminated: the page's web process crashed"), 1U);
  EXPECT_EQ(program->wait_for_exit(std::chrono::milliseconds(0)), std::nullopt) << "the program ended";
}

TEST(ProgramWindow, NavigationsAwayFromTheAppAreRefused) {
  DrivenPage page;
  ASSERT_TRUE(page.start());
  const auto home_url = page.url();
  ASSERT_TRUE(home_url.starts_with("quorvel://localhost/")) << home_url;

  // What a dropped file and a link ask of the view, asked by automation's
  // script (the driver's own navigation would wait for a load that never
  // comes). WebKit itself keeps a page off file:// addresses; the program
  // refuses the web address.
  (void)page.driver->execute("location.href = 'file:///etc/hostname';");
  (void)page.driver->execute("location.href = 'https://example.com/';");
  EXPECT_TRUE(page.home.wait_for_output(R"(navigation to "https://example.com/" refused)"));

  EXPECT_EQ(page.url(), home_url);
  EXPECT_TRUE(page.answers());
}

TEST(ProgramWindow, LateTrayHostGetsTheItemWithASharpIconAndItsMenuWorks) {
  TestBus bus;
  ASSERT_TRUE(bus.ready());
  use_bus(bus);
  const ProgramHome home;
  const TestDisplay display;
  ASSERT_NE(display.x, nullptr);
  const auto program = home.start();
  const Window window = wait_for_window(display, program->pid());
  ASSERT_NE(window, 0U);
  ASSERT_TRUE(home.wait_for_output("offering the X11 tray icon")) << "the program never looked for a watcher";

  // Debian's standalone tray, with a watcher of its own, comes after the program.
  const ChildProcess host({"gtk-sni-tray-standalone", "--watcher"}, home.path() / "host.txt");
  ASSERT_TRUE(home.wait_for_output("Tray icon shown through the StatusNotifierWatcher")) << "the item never registered";
  const auto service = fmt::format("org.kde.StatusNotifierItem-{}-1", program->pid());
  auto* watcher =
      bus.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
               g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"));
  ASSERT_NE(watcher, nullptr);
  GVariant* boxed = nullptr;
  g_variant_get(watcher, "(v)", &boxed);
  gsize count = 0;
  const gchar** items = g_variant_get_strv(boxed, &count);
  EXPECT_TRUE(
      std::any_of(items, items + count, [&](const gchar* item) { return std::string_view(item).contains(service); }))
      << "the watcher does not list " << service;
  g_free(items);
  g_variant_unref(boxed);
  g_variant_unref(watcher);

  auto* all = bus.call(service.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                       g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_NE(all, nullptr);
  GVariant* properties = g_variant_get_child_value(all, 0);
  const auto sizes = [](GVariant* pixmaps) {
    std::vector<int> found;
    for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
      gint32 width = 0;
      gint32 height = 0;
      g_variant_get_child(pixmaps, i, "(ii@ay)", &width, &height, nullptr);
      found.push_back(width == height ? width : -1);
    }
    return found;
  };
  GVariant* pixmaps = g_variant_lookup_value(properties, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  ASSERT_NE(pixmaps, nullptr);
  EXPECT_EQ(sizes(pixmaps), (std::vector<int>{16, 24, 32, 48, 64}));
  GVariant* tooltip = g_variant_lookup_value(properties, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"));
  ASSERT_NE(tooltip, nullptr);
  GVariant* tooltip_pixmaps = nullptr;
  const gchar* title = "";
  g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, &tooltip_pixmaps, &title, nullptr);
  EXPECT_STREQ(title, "Quorvel");
  EXPECT_EQ(sizes(tooltip_pixmaps).size(), 5U);
  EXPECT_EQ(string_property(properties, "IconName"), "") << "the build tree installs no icon theme";
  g_variant_unref(tooltip_pixmaps);
  g_variant_unref(tooltip);
  g_variant_unref(pixmaps);
  g_variant_unref(properties);
  g_variant_unref(all);

  // With the icon on screen, close hides the window and the menu brings it back.
  display.request_close(window);
  ASSERT_TRUE(wait_until([&] { return display.map_state(window) == IsUnmapped; }));
  const auto menu = tray_menu(bus, service);
  ASSERT_EQ(menu.size(), 4U);
  EXPECT_EQ(menu[0].label, "Open Settings");
  click_menu_item(bus, service, menu[0].id);
  EXPECT_TRUE(wait_until([&] { return display.map_state(window) == IsViewable; })) << "Open Settings showed nothing";
}

// A screen of its own with a window manager, so minimizing means something.
class ManagedScreen {
 public:
  ManagedScreen() : manager_({"openbox", "--sm-disable"}) {}
  const TestDisplay& display() const { return display_; }

  // Openbox drops requests that come before it handles the screen: it runs
  // once it has managed a probe window, mapped again until it does.
  bool manager_runs() const {
    const Window probe = XCreateSimpleWindow(display_.x, DefaultRootWindow(display_.x), 0, 0, 10, 10, 0, 0, 0);
    const bool running = wait_until([&] {
      XMapWindow(display_.x, probe);
      XSync(display_.x, False);
      return wait_until([&] { return wm_state(probe).has_value(); }, std::chrono::milliseconds(100));
    });
    XDestroyWindow(display_.x, probe);
    XSync(display_.x, False);
    return running;
  }

  // The managed client window of a process.
  std::optional<Window> client_of(pid_t pid) const {
    for (const auto window : display_.cardinals(DefaultRootWindow(display_.x), "_NET_CLIENT_LIST", XA_WINDOW)) {
      if (display_.cardinals(window, "_NET_WM_PID") == std::vector<unsigned long>{static_cast<unsigned long>(pid)}) {
        return window;
      }
    }
    return std::nullopt;
  }

  // WM_STATE: 1 normal, 3 iconic (minimized).
  std::optional<long> wm_state(Window window) const {
    const auto state = display_.cardinals(window, "WM_STATE", display_.atom("WM_STATE"));
    if (state.empty()) {
      return std::nullopt;
    }
    return static_cast<long>(state.front());
  }

 private:
  XServer server_;
  ChildProcess manager_;
  TestDisplay display_;
};

TEST(ProgramWindow, WithoutAnyTrayCloseMinimizesAndTheDesktopsQuitEndsTheProgram) {
  const ManagedScreen screen;
  ASSERT_NE(screen.display().x, nullptr);
  ASSERT_TRUE(screen.manager_runs()) << "openbox did not take over the screen";
  const ProgramHome home;  // a bus of its own, with no watcher, and no X11 tray on this screen
  const auto program = home.start();
  Window window = 0;
  ASSERT_TRUE(wait_until([&] {
    window = screen.client_of(program->pid()).value_or(0);
    return window != 0 && screen.wm_state(window) == 1;
  })) << "no managed window";
  ASSERT_TRUE(home.wait_for_output("offering the X11 tray icon"));

  screen.display().request_close(window);
  EXPECT_TRUE(wait_until([&] { return screen.wm_state(window) == 3; })) << "the window was not minimized";
  EXPECT_EQ(home.output_count("Tray icon shown"), 0U);
  EXPECT_EQ(program->wait_for_exit(std::chrono::milliseconds(0)), std::nullopt) << "the program ended";

  // The way out without a tray: the desktop pairs the window with the
  // application and activates its "quit", as GNOME's dash does.
  EXPECT_EQ(screen.display().utf8(window, "_GTK_APPLICATION_ID"), "dev.quorvel.app");
  run_program({"gdbus", "call", "--session", "--dest", "dev.quorvel.app", "--object-path", "/dev/quorvel/app",
               "--method", "org.gtk.Actions.Activate", "quit", "[]", "{}"});
  EXPECT_EQ(program->wait_for_exit(std::chrono::seconds(60)), 0);
  EXPECT_EQ(home.output_count(" INFO belvik_lib: Quit chosen: Quorvel ends"), 1U);
}

TEST(ProgramWindow, SecondStartShowsTheFirstCopysWindowAndEnds) {
  TestBus bus;
  ASSERT_TRUE(bus.ready() && bus.own_watcher());
  use_bus(bus);
  const ProgramHome home;
  const TestDisplay display;
  ASSERT_NE(display.x, nullptr);
  const auto first = home.start();
  ASSERT_TRUE(bus.pump_until([&] { return home.output_count("Tray icon shown") > 0; }, std::chrono::seconds(60)))
      << "no tray icon";
  const Window window = wait_for_window(display, first->pid());
  ASSERT_NE(window, 0U);
  ASSERT_TRUE(home.wait_for_output("Detection engine started"));
  display.request_close(window);
  ASSERT_TRUE(wait_until([&] { return display.map_state(window) == IsUnmapped; }));

  const auto second_output = home.path() / "second.txt";
  ChildProcess second({program_path().string()}, second_output);
  EXPECT_EQ(second.wait_for_exit(std::chrono::seconds(60)), 0);
  EXPECT_TRUE(wait_until([&] { return display.map_state(window) == IsViewable; })) << "the first window stayed hidden";
  const auto said = read_file(second_output);
  EXPECT_TRUE(said.contains("Quorvel is already running: its window is shown instead")) << said;
  EXPECT_FALSE(said.contains("Detection engine started")) << said;
  EXPECT_EQ(home.output_count("Detection engine started"), 1U);
  EXPECT_EQ(first->wait_for_exit(std::chrono::milliseconds(0)), std::nullopt) << "the first copy ended";
}

TEST(ProgramWindow, WithoutASessionBusALockKeepsTheSecondCopyOut) {
  const TempDir runtime;
  const ProgramHome home;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (runtime.path() / "no-bus").string()).c_str(), 1);
  const auto first = home.start();
  ASSERT_TRUE(home.wait_for_output("Detection engine started"));

  const auto second_output = home.path() / "second.txt";
  ChildProcess second({program_path().string()}, second_output);
  EXPECT_EQ(second.wait_for_exit(std::chrono::seconds(60)), 0);
  EXPECT_TRUE(read_file(second_output).contains("Quorvel is already running")) << read_file(second_output);
  EXPECT_TRUE(fs::exists(runtime.path() / "quorvel.lock"));
  EXPECT_EQ(first->wait_for_exit(std::chrono::milliseconds(0)), std::nullopt) << "the first copy ended";
}

// A link planted at the runtime folder's lock file is not followed: the lock
// in the settings folder keeps the second copy out instead.
TEST(ProgramWindow, WithoutASessionBusALinkAtTheLockLeavesTheLockInTheSettingsFolder) {
  const TempDir runtime;
  const ProgramHome home;
  const auto outside = home.path() / "outside.txt";
  write_file(outside, "an unrelated file\n");
  fs::create_symlink(outside, runtime.path() / "quorvel.lock");
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (runtime.path() / "no-bus").string()).c_str(), 1);
  const auto first = home.start();
  ASSERT_TRUE(home.wait_for_output("Detection engine started"));
  EXPECT_EQ(home.output_count(" WARN quorvel_shell: cannot lock "), 1U);

  const auto second_output = home.path() / "second.txt";
  ChildProcess second({program_path().string()}, second_output);
  EXPECT_EQ(second.wait_for_exit(std::chrono::seconds(60)), 0);
  const auto said = read_file(second_output);
  EXPECT_TRUE(said.contains("Quorvel is already running")) << said;
  EXPECT_FALSE(said.contains("Detection engine started")) << said;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home.settings_file().parent_path() / "quorvel.lock")));
  EXPECT_EQ(read_file(outside), "an unrelated file\n");
  EXPECT_EQ(first->wait_for_exit(std::chrono::milliseconds(0)), std::nullopt) << "the first copy ended";
}

// Two copies would play every sound twice: with nothing to keep a second one
// out, the program does not start at all.
TEST(ProgramWindow, WithoutASessionBusOrAnyLockTheProgramDoesNotStart) {
  const TempDir runtime;
  const ProgramHome home;
  unsetenv("XDG_RUNTIME_DIR");
  write_file(home.settings_file().parent_path(), "a plain file where the settings folder belongs");
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (runtime.path() / "no-bus").string()).c_str(), 1);
  const auto program = home.start();
  EXPECT_EQ(program->wait_for_exit(std::chrono::seconds(60)), 1);
  EXPECT_EQ(home.output_count(" WARN quorvel_shell: Quorvel does not start: "), 1U);
  EXPECT_EQ(home.output_count("Detection engine started"), 0U);
}

// The program, once started for `home`, ends with one ERROR line naming `what`.
void expect_last_word(const ProgramHome& home, ChildProcess& program, const std::string& what) {
  EXPECT_EQ(program.wait_for_exit(std::chrono::seconds(60)), 1);
  EXPECT_EQ(home.output_count(" ERROR quorvel_shell: " + what + " went away: Quorvel ends"), 1U);
  EXPECT_EQ(home.output_count(" ERROR "), 1U);
}

TEST(ProgramWindow, SessionBusGoingAwayIsLoggedOnceBeforeTheEnd) {
  TestBus bus;
  ASSERT_TRUE(bus.ready());
  use_bus(bus);
  const ProgramHome home;
  const auto program = home.start();
  ASSERT_TRUE(home.wait_for_output("Detection engine started"));
  bus.stop_daemon();
  expect_last_word(home, *program, "The session bus");
}

TEST(ProgramWindow, XServerGoingAwayIsLoggedOnceBeforeTheEnd) {
  std::optional<XServer> server(std::in_place);
  const ProgramHome home;
  const auto program = home.start();
  ASSERT_TRUE(home.wait_for_output("Detection engine started"));
  server.reset();
  expect_last_word(home, *program, "The X server");
}

}  // namespace
}  // namespace quorvel::testing
