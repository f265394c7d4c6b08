// test-labels: x11
#include <gtest/gtest.h>

#include "program_support.h"
#include "test_bus.h"
#include "x_display.h"

namespace quorvel::testing {
namespace {

// The program's mapped window, once it has one; 0 when it never maps.
Window wait_for_window(const TestDisplay& display, const ChildProcess& program) {
  Window window = 0;
  wait_until([&] {
    window = display.window_of(program.pid()).value_or(0);
    return window != 0;
  });
  return window;
}

TEST(ProgramTray, CloseRequestHidesTheWindowWhileTheProgramAndDetectionGoOn) {
  // The window hides only while a tray can show it again.
  TestBus bus;
  ASSERT_TRUE(bus.ready() && bus.own_watcher()) << "no bus or watcher";
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  // Silent sounds, as this test shares the audio server; a short cooldown, so
  // a line the detector takes too early can be written again soon.
  const ProgramHome home(R"({"cooldown_secs": 1, "global_volume": 0.0})");
  const auto hook_log = home.claude_hook_log();
  const TestDisplay display;
  ASSERT_NE(display.x, nullptr);
  const auto program = home.start();
  ASSERT_TRUE(bus.pump_until([&] { return home.output_count("Tray icon shown") > 0; })) << "no tray icon";
  const Window window = wait_for_window(display, *program);
  ASSERT_NE(window, 0U) << "no mapped window";
  ASSERT_TRUE(home.wait_for_output("Claude detector watching"));

  display.request_close(window);
  EXPECT_TRUE(wait_until([&] { return display.map_state(window) == IsUnmapped; })) << "the window is still shown";
  XWindowAttributes attributes{};
  EXPECT_NE(XGetWindowAttributes(display.x, window, &attributes), 0) << "the window was destroyed";

  EXPECT_TRUE(retry_until([&] { append_file(hook_log, kClaudeStopLine); },
                          [&] { return home.output_count("Agent finished task: claude") > 0; },
                          std::chrono::seconds(3)))
      << "detection stopped with the window";
  EXPECT_EQ(program->wait_for_exit(std::chrono::milliseconds(0)), std::nullopt) << "the program ended";
}

TEST(ProgramTray, MenuShowsTheWindowTogglesDetectionThroughThePageAndQuits) {
  TestBus bus;
  ASSERT_TRUE(bus.ready() && bus.own_watcher()) << "no bus or watcher";
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  const ProgramHome home;
  const TestDisplay display;
  ASSERT_NE(display.x, nullptr);
  const auto program = home.start();

  ASSERT_TRUE(bus.pump_until([&] { return !bus.registered().empty(); })) << "the tray item never registered";
  const auto service = bus.registered().front();
  const auto items = tray_menu(bus, service);
  std::vector<std::string> labels;
  for (const auto& item : items) {
    labels.push_back(item.type == "separator" ? "-" : item.label);
  }
  ASSERT_EQ(labels, (std::vector<std::string>{"Open Settings", "Enable / Disable", "-", "Quit"}));

  const Window window = wait_for_window(display, *program);
  ASSERT_NE(window, 0U) << "no mapped window";
  display.request_close(window);
  ASSERT_TRUE(wait_until([&] { return display.map_state(window) == IsUnmapped; }));

  // The page flips the switch and saves; a click before it listens does
  // nothing, so click until the file says so. The window stays hidden.
  ASSERT_TRUE(retry_until([&] { click_menu_item(bus, service, items[1].id); },
                          [&] { return home.settings().value("enabled", true) == false; }, std::chrono::seconds(2)))
      << "the saved settings never flipped";
  EXPECT_TRUE(home.wait_for_output("Detection engine stopped"));
  EXPECT_EQ(display.map_state(window), IsUnmapped);

  click_menu_item(bus, service, items[0].id);
  EXPECT_TRUE(wait_until([&] { return display.map_state(window) == IsViewable; })) << "Open Settings showed nothing";

  click_menu_item(bus, service, items[3].id);
  EXPECT_EQ(program->wait_for_exit(std::chrono::seconds(60)), 0);
  EXPECT_EQ(home.output_count(" INFO belvik_lib: Quit chosen: Quorvel ends"), 1U);
}

}  // namespace
}  // namespace quorvel::testing
