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

namespace quorvel::testing {
namespace {

constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)xml";

// The first line of a file, once it is whole.
bool read_line(const std::filesystem::path& file, std::string& line) {
  std::ifstream stream(file);
  return std::getline(stream, line) && !line.empty() && stream.good();
}

// A session bus of this test's own, so its StatusNotifierWatcher meets no
// other test's, with a client connection dispatched on this thread's context.
class TestBus {
 public:
  TestBus() {
    g_main_context_push_thread_default(context_);
    // No service folders: the bus starts nothing that could outlive it.
    const auto config = folder_.path() / "bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << folder_.path().string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                             "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>";
    const auto address_file = folder_.path() / "address";
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"},
        address_file);
    if (!wait_until([&] { return read_line(address_file, address_); })) {
      return;
    }
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

  ~TestBus() {
    if (watcher_object_ != 0) {
      g_dbus_connection_unregister_object(connection_, watcher_object_);
    }
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  bool ready() const { return connection_ != nullptr; }
  const std::string& address() const { return address_; }

  // Becomes the desktop's StatusNotifierWatcher: takes the name and keeps
  // the services that register.
  bool own_watcher() {
    static const GDBusInterfaceVTable kVTable = {on_watcher_call, nullptr, nullptr, {}};
    auto* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    watcher_object_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[0],
                                                        &kVTable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    auto* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                       g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4U));
    if (reply == nullptr) {
      return false;
    }
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    return watcher_object_ != 0 && outcome == 1;
  }

  // Serves the watcher while waiting.
  bool pump_until(const std::function<bool()>& condition) {
    return wait_until([&] {
      while (g_main_context_iteration(context_, FALSE)) {
      }
      return condition();
    });
  }

  const std::vector<std::string>& registered() const { return registered_; }

  // A call and its reply (owned by the caller), or null on an error.
  GVariant* call(const char* name, const char* path, const char* interface, const char* method, GVariant* parameters) {
    GError* error = nullptr;
    auto* reply = g_dbus_connection_call_sync(connection_, name, path, interface, method, parameters, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (reply == nullptr) {
      ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
    }
    return reply;
  }

 private:
  static void on_watcher_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    static_cast<TestBus*>(data)->registered_.emplace_back(service);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  TempDir folder_;
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
  GMainContext* context_ = g_main_context_new();
  GDBusConnection* connection_ = nullptr;
  guint watcher_object_ = 0;
  std::vector<std::string> registered_;
};

struct MenuItem {
  gint32 id;
  std::string label;
  std::string type;
};

std::string string_property(GVariant* properties, const char* name) {
  const gchar* text = "";
  g_variant_lookup(properties, name, "&s", &text);
  return text;
}

std::vector<MenuItem> menu_items(GVariant* layout_reply) {
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(layout_reply, "(u@(ia{sv}av))", &revision, &root);
  GVariant* children = g_variant_get_child_value(root, 2);
  std::vector<MenuItem> items;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    g_variant_unref(boxed);
    gint32 id = 0;
    GVariant* properties = nullptr;
    GVariant* grandchildren = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &id, &properties, &grandchildren);
    items.push_back({id, string_property(properties, "label"), string_property(properties, "type")});
    g_variant_unref(properties);
    g_variant_unref(grandchildren);
    g_variant_unref(child);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  return items;
}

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
  EXPECT_EQ(service, fmt::format("org.kde.StatusNotifierItem-{}-1", tray.host->process().pid()));

  auto* all = tray.bus.call(service.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                            g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_NE(all, nullptr);
  GVariant* properties = g_variant_get_child_value(all, 0);
  const gchar* tooltip_title = "";
  GVariant* tooltip = g_variant_lookup_value(properties, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"));
  ASSERT_NE(tooltip, nullptr);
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
  ASSERT_EQ(g_variant_n_children(pixmaps), 1U);
  gint32 width = 0;
  gint32 height = 0;
  GVariant* pixels = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &pixels);
  gsize size = 0;
  const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(pixels, &size, 1));
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  EXPECT_EQ(std::vector<guint8>(argb, argb + size), expected_pixmap());
  g_variant_unref(pixels);
  g_variant_unref(pixmaps);
  g_variant_unref(tooltip);
  g_variant_unref(properties);
  g_variant_unref(all);

  auto* layout = tray.bus.call(service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(layout, nullptr);
  const auto items = menu_items(layout);
  g_variant_unref(layout);
  ASSERT_EQ(items.size(), 4U);
  std::vector<std::pair<std::string, std::string>> shown;
  for (const auto& item : items) {
    shown.emplace_back(item.label, item.type);
  }
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                       {"Open Settings", ""}, {"Enable / Disable", ""}, {"", "separator"}, {"Quit", ""}}));

  const auto click = [&](gint32 id) {
    auto* reply = tray.bus.call(service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0U));
    if (reply != nullptr) {
      g_variant_unref(reply);
    }
  };
  const auto item_call = [&](const char* method) {
    auto* reply = tray.bus.call(service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                                g_variant_new("(ii)", 0, 0));
    if (reply != nullptr) {
      g_variant_unref(reply);
    }
  };
  click(items[1].id);
  EXPECT_TRUE(tray.host->wait_for_record("menu toggle"));
  click(items[0].id);
  EXPECT_TRUE(tray.host->wait_for_record("menu show"));
  item_call("Activate");
  EXPECT_TRUE(tray.host->wait_for_record("icon left up"));
  item_call("ContextMenu");
  EXPECT_TRUE(tray.host->wait_for_record("icon right up"));
  item_call("SecondaryActivate");
  EXPECT_TRUE(tray.host->wait_for_record("icon middle up"));

  click(items[3].id);
  EXPECT_TRUE(tray.host->wait_for_record("menu quit"));
  EXPECT_EQ(tray.host->process().wait_for_exit(std::chrono::seconds(10)), 3) << "the exit code passes through";
}

TEST(ShellTray, WithoutWatcherShowsTheX11IconAndRegistersOnceAWatcherAppears) {
  TrayHost tray(false);
  ASSERT_TRUE(tray.host) << "no bus";
  ASSERT_TRUE(tray.host->wait_for_record("setup"));
  EXPECT_TRUE(wait_until([&] { return tray.host->output().find("using the X11 tray icon") != std::string::npos; }))
      << tray.host->output();

  ASSERT_TRUE(tray.bus.own_watcher());
  ASSERT_TRUE(tray.bus.pump_until([&] { return !tray.bus.registered().empty(); })) << "the item never registered";
  EXPECT_EQ(tray.bus.registered().front(), fmt::format("org.kde.StatusNotifierItem-{}-1", tray.host->process().pid()));
  const auto records = tray.host->records();
  EXPECT_EQ(std::ranges::count_if(records, [](const auto& line) { return line.starts_with("tray failed"); }), 0);
}

}  // namespace
}  // namespace quorvel::testing
