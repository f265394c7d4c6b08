/*
 * Runs a private D-Bus session daemon for one tray test and acts as the desktop's
 * StatusNotifierWatcher on it, so the shell host under test can register its tray item and be
 * driven the way a tray host would drive it. TestBus writes a bus config into a temp folder,
 * starts dbus-daemon, reads back the address it prints, and connects a client. That client's calls
 * and its exported watcher object are dispatched on a main context pushed for this thread, so the
 * watcher's callback runs only while pump_until iterates that context. The free functions read the
 * item's menu through GetLayout into MenuItem entries and send a click to one entry.
 */
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace quorvel::testing {

inline constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)xml";

// The first line of a file, once it is whole.
inline bool read_line(const std::filesystem::path& file, std::string& line) {
  // A non-empty first line with the stream still good means its newline was read, so a
  // half-written address is never taken.
  std::ifstream stream(file);
  return std::getline(stream, line) && !line.empty() && stream.good();
}

// A session bus of this test's own, so its StatusNotifierWatcher meets no
// other test's, with a client connection dispatched on this thread's context.
class TestBus {
 public:
  TestBus() {
    // Pushed before connecting so the connection's callbacks dispatch on context_; the destructor
    // pops it.
    g_main_context_push_thread_default(context_);
    // No service folders: the bus starts nothing that could outlive it.
    const auto config = folder_.path() / "bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << folder_.path().string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                             "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>";
    const auto address_file = folder_.path() / "address";
    // With --print-address=1 the daemon writes its address to standard output, which ChildProcess
    // sends into address_file.
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"},
        address_file);
    // If the address never appears, connection_ stays null and ready() returns false.
    if (!wait_until([&] { return read_line(address_file, address_); })) {
      return;
    }
    // Connects as a message-bus client using the daemon's address; on any error connection_ stays
    // null.
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

  // Undoes the constructor in reverse: the watcher object, then the connection, then the
  // thread-default context.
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
  // Ends the bus daemon, as when the desktop session ends.
  void stop_daemon() { daemon_->stop(); }
  const std::string& address() const { return address_; }

  // Becomes the desktop's StatusNotifierWatcher: takes the name and keeps
  // the services that register.
  bool own_watcher() {
    // Only method calls are handled; there is no property getter or setter.
    static const GDBusInterfaceVTable kVTable = {on_watcher_call, nullptr, nullptr, {}};
    auto* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // The object is exported before the name is requested, so calls that follow the name's arrival
    // find it in place.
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
  bool pump_until(const std::function<bool()>& condition,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return wait_until(
        [&] {
          // Before each check, drains every ready source without blocking, so
          // RegisterStatusNotifierItem calls are answered during the wait.
          while (g_main_context_iteration(context_, FALSE)) {
          }
          return condition();
        },
        timeout);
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
    // Service names are kept in arrival order, copied from the borrowed string; the reply carries
    // no value.
    static_cast<TestBus*>(data)->registered_.emplace_back(service);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  TempDir folder_;
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
  // Each bus has its own context, so its dispatching stays apart from the process's default
  // context.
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

inline std::string string_property(GVariant* properties, const char* name) {
  const gchar* text = "";
  // A missing property leaves text as "", so the result is an empty string.
  g_variant_lookup(properties, name, "&s", &text);
  return text;
}

// Reads only the root's direct children. Each child is a variant wrapping (id, properties,
// children), and the grandchildren are dropped.
inline std::vector<MenuItem> menu_items(GVariant* layout_reply) {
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

// The item's menu, as a tray host reads it.
inline std::vector<MenuItem> tray_menu(TestBus& bus, const std::string& service) {
  // Asks for the layout from id 0 at depth -1 with no property names listed.
  auto* layout = bus.call(service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (layout == nullptr) {
    // A failed call gives an empty list; call has already reported it as a test failure.
    return {};
  }
  auto items = menu_items(layout);
  g_variant_unref(layout);
  return items;
}

// A click on a menu entry, as a tray host sends it.
inline void click_menu_item(TestBus& bus, const std::string& service, gint32 id) {
  // Sends the "clicked" event with int32 0 as its data and timestamp 0.
  auto* reply = bus.call(service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0U));
  if (reply != nullptr) {
    g_variant_unref(reply);
  }
}

}  // namespace quorvel::testing
