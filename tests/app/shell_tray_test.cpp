// test-labels: x11
#include <fmt/format.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "context/default_window_icon.h"
#include "shell_host_support.h"
#include "test_bus.h"

namespace quorvel::testing {
namespace {

// Gives the host a private bus with the tray switched on. host stays empty if the bus did not come
// up, or if a watcher was asked for and its name could not be taken; each test then stops at its
// first assertion.
struct TrayHost {
  TestBus bus;
  std::optional<ShellHost> host;

  explicit TrayHost(bool with_watcher) {
    if (!bus.ready() || (with_watcher && !bus.own_watcher())) {
      return;
    }
    host.emplace(std::vector<std::pair<std::string, std::string>>{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                                                  {"QUORVEL_SHELL_HOST_TRAY", "1"}});
  }
};

// What the item must publish: the program's icon as ARGB in network byte order.
std::vector<guint8> expected_pixmap() {
  // Moves alpha to the front of each pixel: bytes 10 20 30 255 become 255 10 20 30. Stepping by
  // four relies on the icon holding whole pixels.
  std::vector<guint8> argb;
  const auto& rgba = context::default_window_icon_rgba;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    argb.insert(argb.end(), {rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]});
  }
  return argb;
}

TEST(ShellTray, ExportsItsItemAndMenuAndReportsClicksAndMenuChoices) {
  TrayHost tray(true);
  ASSERT_TRUE(tray.host) << "no bus or watcher";
  ASSERT_TRUE(tray.bus.pump_until([&] { return !tray.bus.registered().empty(); })) << "the item never registered";
  const auto service = tray.bus.registered().front();
  // The name is expected to carry the host's pid and an instance count of 1.
  EXPECT_EQ(service, fmt::format("org.kde.StatusNotifierItem-{}-1", tray.host->process().pid()));

  auto* all = tray.bus.call(service.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                            g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_NE(all, nullptr);
  GVariant* properties = g_variant_get_child_value(all, 0);
  const gchar* tooltip_title = "";
  GVariant* tooltip = g_variant_lookup_value(properties, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"));
  ASSERT_NE(tooltip, nullptr);
  // Only the tooltip's third field, the title, is read; the other fields are skipped with null.
  g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &tooltip_title, nullptr);
  EXPECT_STREQ(tooltip_title, "Quorvel");
  const gchar* menu_path = "";
  EXPECT_TRUE(g_variant_lookup(properties, "Menu", "&o", &menu_path));
  EXPECT_STREQ(menu_path, "/MenuBar");
  gboolean is_menu = TRUE;
  EXPECT_TRUE(g_variant_lookup(properties, "ItemIsMenu", "b", &is_menu));
  EXPECT_FALSE(is_menu) << "a left click must reach the program, not open the menu";
  GVariant* pixmaps = g_variant_lookup_value(properties, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  ASSERT_NE(pixmaps, nullptr);
  // Exactly one 16 by 16 pixmap is expected, and its bytes must equal the converted program icon.
  ASSERT_EQ(g_variant_n_children(pixmaps), 1U);
  gint32 width = 0;
  gint32 height = 0;
  GVariant* pixels = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &pixels);
  gsize size = 0;
  // An element size of 1 reads the array as raw bytes.
  const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(pixels, &size, 1));
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  EXPECT_EQ(std::vector<guint8>(argb, argb + size), expected_pixmap());
  // Each reference taken above is released here, in reverse order.
  g_variant_unref(pixels);
  g_variant_unref(pixmaps);
  g_variant_unref(tooltip);
  g_variant_unref(properties);
  g_variant_unref(all);

  const auto items = tray_menu(tray.bus, service);
  // Four top-level entries are expected. Ordinary entries have an empty type and the separator has
  // the type "separator".
  ASSERT_EQ(items.size(), 4U);
  std::vector<std::pair<std::string, std::string>> shown;
  for (const auto& item : items) {
    shown.emplace_back(item.label, item.type);
  }
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                       {"Open Settings", ""}, {"Enable / Disable", ""}, {"", "separator"}, {"Quit", ""}}));

  const auto click = [&](gint32 id) { click_menu_item(tray.bus, service, id); };
  // Sends coordinates (0, 0) and discards the reply; a failed call is already reported by call.
  const auto item_call = [&](const char* method) {
    auto* reply = tray.bus.call(service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                                g_variant_new("(ii)", 0, 0));
    if (reply != nullptr) {
      g_variant_unref(reply);
    }
  };
  // Each choice is checked by the record line that the host's handler writes, awaited in the order
  // the choices were sent.
  click(items[1].id);
  EXPECT_TRUE(tray.host->wait_for_record("menu toggle"));
  click(items[0].id);
  EXPECT_TRUE(tray.host->wait_for_record("menu show"));
  // Activate, ContextMenu and SecondaryActivate must each arrive as a release of the left, right
  // and middle button respectively.
  item_call("Activate");
  EXPECT_TRUE(tray.host->wait_for_record("icon left up"));
  item_call("ContextMenu");
  EXPECT_TRUE(tray.host->wait_for_record("icon right up"));
  item_call("SecondaryActivate");
  EXPECT_TRUE(tray.host->wait_for_record("icon middle up"));

  click(items[3].id);
  EXPECT_TRUE(tray.host->wait_for_record("menu quit"));
  // The quit entry's handler exits with code 3, which must come back as the process's exit code
  // within 60 seconds.
  EXPECT_EQ(tray.host->process().wait_for_exit(std::chrono::seconds(60)), 3) << "the exit code passes through";
}

TEST(ShellTray, WithoutWatcherShowsTheX11IconAndRegistersOnceAWatcherAppears) {
  TrayHost tray(false);
  ASSERT_TRUE(tray.host) << "no bus";
  ASSERT_TRUE(tray.host->wait_for_record("setup"));
  // The line is looked for in the host's standard output file, and the whole output is printed on
  // failure.
  EXPECT_TRUE(wait_until([&] { return tray.host->output().find("offering the X11 tray icon") != std::string::npos; }))
      << tray.host->output();

  // The watcher takes its name only after the host has fallen back to the X11 icon. The item must
  // then register by itself, and no "tray failed" line may be recorded.
  ASSERT_TRUE(tray.bus.own_watcher());
  ASSERT_TRUE(tray.bus.pump_until([&] { return !tray.bus.registered().empty(); })) << "the item never registered";
  EXPECT_EQ(tray.bus.registered().front(), fmt::format("org.kde.StatusNotifierItem-{}-1", tray.host->process().pid()));
  const auto records = tray.host->records();
  EXPECT_EQ(std::ranges::count_if(records, [](const auto& line) { return line.starts_with("tray failed"); }), 0);
}

}  // namespace
}  // namespace quorvel::testing
