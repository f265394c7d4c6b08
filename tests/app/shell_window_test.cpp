// test-labels: x11
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/default_window_icon.h"
#include "shell_host_support.h"
#include "x_display.h"

namespace quorvel::testing {
namespace {

// window stays 0 if there is no display, no "setup" record, or no mapped window of the host's pid
// within the wait. Each test checks this first.
struct Started {
  ShellHost host;
  TestDisplay display;
  Window window = 0;

  Started() {
    if (display.x == nullptr || !host.wait_for_record("setup")) {
      return;
    }
    // The result of wait_until is not checked here; a window still at 0 is what shows the failure.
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
  // Centred means equal space on each side: on a 1920 by 1080 screen, x is (1920 - 480) / 2 = 720
  // and y is (1080 - 640) / 2 = 220.
  EXPECT_EQ(attributes.x, (DisplayWidth(x, DefaultScreen(x)) - 480) / 2);
  EXPECT_EQ(attributes.y, (DisplayHeight(x, DefaultScreen(x)) - 640) / 2);

  EXPECT_EQ(started.display.utf8(started.window, "_NET_WM_NAME"), "Quorvel");
  // _NET_WM_ICON: width, height, then each pixel as ARGB.
  std::vector<unsigned long> expected_icon = {16, 16};
  const auto& rgba = context::default_window_icon_rgba;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    // Packs each pixel into one value, with alpha in the top byte and then red, green and blue:
    // RGBA 10 20 30 255 gives 0xFF0A141E.
    expected_icon.push_back(static_cast<unsigned long>(rgba[i + 3]) << 24 | static_cast<unsigned long>(rgba[i]) << 16 |
                            static_cast<unsigned long>(rgba[i + 1]) << 8 | rgba[i + 2]);
  }
  EXPECT_EQ(started.display.cardinals(started.window, "_NET_WM_ICON"), expected_icon);
}

TEST(ShellWindow, CloseRequestReachesTheHandlerWhichKeepsTheWindowAndHidesIt) {
  Started started;
  ASSERT_NE(started.window, 0U) << "no mapped window of the host";
  auto* x = started.display.x;

  started.display.request_close(started.window);

  ASSERT_TRUE(started.host.wait_for_record("close main"));
  EXPECT_TRUE(wait_until([&] { return started.display.map_state(started.window) == IsUnmapped; }));
  // A zero wait that returns nullopt means the process is still running after the close request.
  EXPECT_EQ(started.host.process().wait_for_exit(std::chrono::milliseconds(0)), std::nullopt);
  XWindowAttributes attributes{};
  // A nonzero return shows the window still exists, hidden and not destroyed.
  EXPECT_NE(XGetWindowAttributes(x, started.window, &attributes), 0) << "the window was destroyed";
}

}  // namespace
}  // namespace quorvel::testing
