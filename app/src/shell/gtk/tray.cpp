/*
 * Shows the program's tray icon and menu by exporting an org.kde.StatusNotifierItem object with a
 * dbusmenu menu on the session bus and registering it with the StatusNotifierWatcher. While no
 * watcher holds the item, a GtkStatusIcon with a GtkMenu is offered in the X11 tray instead.
 * Tray::create checks and converts the icons and then either exports the item or falls back at
 * once. After that, the bus watch on the watcher drives registration, retries with growing delays,
 * and hiding or showing the fallback. Clicks from either path reach the definition's
 * on_icon_event, and menu choices reach on_menu_event with the item's id. report_shown logs each
 * change of where the icon is.
 */
#include "shell/gtk/tray.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "logging/log.h"
#include "logging/targets.h"
#include "shell/gtk/compat.h"
#include "shell/gtk/pixbuf.h"
#include "util/quoted.h"

namespace quorvel::shell::gtk {
namespace {

// Names fixed by the StatusNotifierItem and dbusmenu conventions; the watcher looks up the item at
// kItemPath on the bus name it is given.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Parsed in export_item. Property reads are answered by property() and method calls by
// on_item_call. No signals are declared, so hosts are never told that a property changed.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  </interface>
</node>)xml";

// dbusmenu shows "_" as a mnemonic mark and "__" as "_".
std::string menu_label(std::string_view text) {
  std::string label;
  for (const char c : text) {
    // Each underscore is doubled, so "Save_as" becomes "Save__as" and shows with its underscore.
    label += c == '_' ? std::string_view("__") : std::string_view(&c, 1);
  }
  return label;
}

// StatusNotifierItem pixmaps are ARGB32 in network byte order.
std::vector<std::uint8_t> argb_from(const RgbaImage& image) {
  std::vector<std::uint8_t> argb;
  argb.reserve(image.rgba.size());
  // Each pixel R, G, B, A becomes A, R, G, B; the i + 3 bound skips any trailing bytes short of a
  // whole pixel.
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    argb.insert(argb.end(), {image.rgba[i + 3], image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]});
  }
  return argb;
}

}  // namespace

// Owned by Tray. Its address is handed to GDBus, dbusmenu, GTK signals and timeouts, which is why
// the destructor disconnects all of these before freeing it.
struct Tray::State {
  // One per menu item, giving a signal handler both the State and the item's id. Each is held by
  // unique_ptr, so its address stays fixed while targets grows.
  struct MenuTarget {
    State* state;
    std::string id;
  };
  enum class Shown { Nowhere, Watcher, X11 };

  TrayDefinition definition;
  Shell* shell = nullptr;
  GdkPixbuf* icon = nullptr;  // the largest size, for the X11 icon
  // Index 0 holds definition.icon and index i holds larger_icons[i - 1]; pixmaps() relies on this
  // order.
  std::vector<std::vector<std::uint8_t>> icons_argb;
  std::string icon_name;  // empty unless the icon theme has it
  // In the order of the TrayMenuItem entries; export_item and show_fallback walk definition.menu
  // in the same order with a counter into this vector.
  std::vector<std::unique_ptr<MenuTarget>> targets;

  GDBusConnection* bus = nullptr;
  // Cancelled first in the destructor, so a registration reply still in flight arrives as
  // G_IO_ERROR_CANCELLED and does not touch the freed State.
  GCancellable* cancellable = g_cancellable_new();
  std::string bus_name;
  // Zero means nothing to undo in the destructor; the same holds for watch_id.
  guint object_id = 0;
  guint watch_id = 0;
  DbusmenuServer* menu_server = nullptr;
  DbusmenuMenuitem* menu_root = nullptr;

  // The watcher now on the bus (empty: none), whether it took the item, and
  // the retries after it refused.
  std::string watcher_owner;
  bool registered = false;
  guint retry_source = 0;
  // The count of retries in the current window; first_failure_us marks when that window began.
  guint failed_attempts = 0;
  gint64 first_failure_us = 0;

  GtkStatusIcon* fallback = nullptr;
  GtkWidget* fallback_menu = nullptr;
  // fallback_shown means the icon was asked to be visible. fallback_embedded means an X11 tray
  // actually holds it, and only that counts as shown.
  bool fallback_shown = false;
  bool fallback_embedded = false;

  // The last position logged; report_shown compares against it so that each change is logged once.
  Shown reported = Shown::Nowhere;

  ~State();
  void export_item();
  void register_item();
  void registration_failed(const char* reason);
  void stop_retrying();
  void show_fallback(std::string_view reason);
  void hide_fallback();
  Shown shown() const;
  void report_shown();
  GVariant* pixmaps() const;
  GVariant* property(std::string_view name) const;
  void icon_event(MouseButton button, MouseButtonState state);

  static void on_menu_item(DbusmenuMenuitem* item, guint timestamp, gpointer data);
  static void on_fallback_menu_item(GtkMenuItem* item, gpointer data);
  static gboolean on_fallback_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer data);
  static void on_fallback_embedded(GObject* icon, GParamSpec* property, gpointer data);
  static void on_item_call(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_item_property(GDBusConnection* bus, const gchar* sender, const gchar* path,
                                    const gchar* interface, const gchar* property, GError** error, gpointer data);
  static void on_watcher_appeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer data);
  static void on_watcher_vanished(GDBusConnection* bus, const gchar* name, gpointer data);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer data);
  static gboolean on_retry(gpointer data);
};

Tray::Tray(std::unique_ptr<State> state) : state_(std::move(state)) {}
Tray::~Tray() = default;

bool Tray::shown() const { return state_->shown() != State::Shown::Nowhere; }

// Only an icon whose bytes do not match its size is an error. Having no session bus or failing to
// export the item leads to the X11 icon instead.
std::expected<std::unique_ptr<Tray>, std::string> Tray::create(TrayDefinition definition, Shell& shell) {
  auto state = std::make_unique<State>();
  std::vector<const RgbaImage*> images = {&definition.icon};
  for (const auto& image : definition.larger_icons) {
    images.push_back(&image);
  }
  for (const auto* image : images) {
    auto* pixbuf = pixbuf_from(*image);
    if (pixbuf == nullptr) {
      return std::unexpected(
          fmt::format("invalid tray icon: {} bytes for {}x{} pixels", image->rgba.size(), image->width, image->height));
    }
    // Only the last pixbuf is kept: the last of larger_icons, or the base icon when there are
    // none.
    g_clear_object(&state->icon);
    state->icon = pixbuf;
    state->icons_argb.push_back(argb_from(*image));
  }
  // A theme name is offered to hosts only if the current icon theme has it; otherwise IconName is
  // empty and hosts use the pixmaps.
  if (!definition.icon_name.empty() &&
      gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), definition.icon_name.c_str())) {
    state->icon_name = definition.icon_name;
  }
  state->definition = std::move(definition);
  state->shell = &shell;
  // Built before either menu is made, since both index into targets.
  for (const auto& entry : state->definition.menu) {
    if (const auto* item = std::get_if<TrayMenuItem>(&entry)) {
      state->targets.push_back(std::make_unique<State::MenuTarget>(State::MenuTarget{state.get(), item->id}));
    }
  }

  GError* error = nullptr;
  state->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (state->bus == nullptr) {
    // With no bus there is no watcher watch, so the X11 icon is the only path for the tray's
    // lifetime.
    state->show_fallback(error->message);
    g_error_free(error);
  } else {
    state->export_item();
  }
  return std::unique_ptr<Tray>(new Tray(std::move(state)));
}

void Tray::State::export_item() {
  // There is no set_property handler because every property in kItemXml is read-only.
  static const GDBusInterfaceVTable kVTable = {on_item_call, on_item_property, nullptr, {}};
  GError* error = nullptr;
  auto* node = g_dbus_node_info_new_for_xml(kItemXml, &error);
  // kItemXml declares a single interface, so interfaces[0] is that interface; `this` becomes the
  // data passed to both handlers.
  object_id = g_dbus_connection_register_object(bus, kItemPath, node->interfaces[0], &kVTable, this, nullptr, &error);
  g_dbus_node_info_unref(node);
  // When export fails, no menu server or watcher watch is set up and the X11 icon stands alone.
  if (object_id == 0) {
    show_fallback(error->message);
    g_error_free(error);
    return;
  }

  menu_root = dbusmenu_menuitem_new();
  std::size_t target = 0;
  for (const auto& entry : definition.menu) {
    auto* child = dbusmenu_menuitem_new();
    if (const auto* item = std::get_if<TrayMenuItem>(&entry)) {
      dbusmenu_menuitem_property_set(child, DBUSMENU_MENUITEM_PROP_LABEL, menu_label(item->text).c_str());
      g_signal_connect(child, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_menu_item),
                       targets[target++].get());
    } else {
      dbusmenu_menuitem_property_set(child, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    }
    dbusmenu_menuitem_child_append(menu_root, child);
    // The root now holds the child, so the reference from dbusmenu_menuitem_new is dropped.
    g_object_unref(child);
  }
  menu_server = dbusmenu_server_new(kMenuPath);
  dbusmenu_server_set_root(menu_server, menu_root);

  // The name watchers look for; the unique name serves when it is taken.
  bus_name = fmt::format("org.kde.StatusNotifierItem-{}-1", getpid());
  auto* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", bus_name.c_str(), 4U /* do not queue */),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  // If the call fails, outcome stays 0 and the unique name is used.
  guint32 outcome = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
  }
  if (outcome != 1 /* primary owner */) {
    bus_name = g_dbus_connection_get_unique_name(bus);
  }
  // If a watcher already owns the name, on_watcher_appeared runs soon after, once the main loop is
  // serving.
  watch_id = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                            on_watcher_vanished, this, nullptr);
}

Tray::State::~State() {
  // Order matters: cancellation and timer removal come first so no callback reaches this State,
  // then the watch and object are dropped before the bus reference they use.
  g_cancellable_cancel(cancellable);
  stop_retrying();
  if (watch_id != 0) {
    g_bus_unwatch_name(watch_id);
  }
  if (object_id != 0) {
    g_dbus_connection_unregister_object(bus, object_id);
  }
  g_clear_object(&menu_server);
  g_clear_object(&menu_root);
  if (bus != nullptr) {
    // Replies to the last calls (a "Quit" click) still go out before exit.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  if (fallback_menu != nullptr) {
    gtk_widget_destroy(fallback_menu);
    // gtk_widget_destroy tears the menu down, and the unref releases the reference taken by
    // g_object_ref_sink.
    g_object_unref(fallback_menu);
  }
  g_clear_object(&fallback);
  g_clear_object(&icon);
  g_object_unref(cancellable);
}

// Shown while no watcher holds the item; it counts as on screen only once an
// X11 tray has embedded it.
void Tray::State::show_fallback(std::string_view reason) {
  // Repeated calls, for example on each failed retry, neither log nor change anything while the
  // icon is already offered.
  if (fallback_shown) {
    return;
  }
  logging::info(logging::targets::kShell,
                "no StatusNotifierWatcher holds the tray item ({}): offering the X11 tray icon", util::quoted(reason));
  // Built once and then only hidden or shown, so its menu items and signal handlers persist across
  // watcher changes.
  if (fallback == nullptr) {
    fallback = compat::status_icon_new(icon, definition.tooltip.c_str());
    g_signal_connect(fallback, "button-press-event", G_CALLBACK(on_fallback_button), this);
    g_signal_connect(fallback, "button-release-event", G_CALLBACK(on_fallback_button), this);
    g_signal_connect(fallback, "notify::embedded", G_CALLBACK(on_fallback_embedded), this);
    fallback_menu = gtk_menu_new();
    g_object_ref_sink(fallback_menu);
    std::size_t target = 0;
    for (const auto& entry : definition.menu) {
      GtkWidget* child = nullptr;
      if (const auto* item = std::get_if<TrayMenuItem>(&entry)) {
        child = gtk_menu_item_new_with_label(item->text.c_str());
        g_signal_connect(child, "activate", G_CALLBACK(on_fallback_menu_item), targets[target++].get());
      } else {
        child = gtk_separator_menu_item_new();
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(fallback_menu), child);
    }
    gtk_widget_show_all(fallback_menu);
  }
  compat::status_icon_set_visible(fallback, true);
  fallback_shown = true;
  // The tray may embed the icon at once or later; the later case arrives through
  // on_fallback_embedded.
  fallback_embedded = compat::status_icon_is_embedded(fallback);
  report_shown();
}

void Tray::State::hide_fallback() {
  if (fallback_shown) {
    compat::status_icon_set_visible(fallback, false);
    fallback_shown = false;
    fallback_embedded = false;
  }
}

void Tray::State::on_fallback_embedded(GObject*, GParamSpec*, gpointer data) {
  auto* state = static_cast<State*>(data);
  // The notification can come after hide_fallback, and tying it to fallback_shown keeps a hidden
  // icon from counting as shown.
  state->fallback_embedded = state->fallback_shown && compat::status_icon_is_embedded(state->fallback);
  state->report_shown();
}

Tray::State::Shown Tray::State::shown() const {
  // An icon held by a watcher counts as shown even if the X11 icon is also embedded.
  if (registered) {
    return Shown::Watcher;
  }
  return fallback_embedded ? Shown::X11 : Shown::Nowhere;
}

// Once for each change of where the icon is, so the log says which tray the
// user has.
void Tray::State::report_shown() {
  const auto now = shown();
  if (now == reported) {
    return;
  }
  const bool was_shown = reported != Shown::Nowhere;
  reported = now;
  // The callback fires only when visibility flips. Watcher to X11 logs a line but does not call
  // it, whereas Watcher to Nowhere does.
  if (definition.on_shown_change && was_shown != (now != Shown::Nowhere)) {
    definition.on_shown_change(*shell, now != Shown::Nowhere);
  }
  switch (now) {
    case Shown::Watcher:
      logging::info(logging::targets::kShell, "Tray icon shown through the StatusNotifierWatcher (item {})", bus_name);
      break;
    case Shown::X11:
      logging::info(logging::targets::kShell, "Tray icon shown in the X11 system tray");
      break;
    case Shown::Nowhere:
      logging::info(logging::targets::kShell, "Tray icon no longer shown: closing the window minimizes it");
      break;
  }
}

void Tray::State::icon_event(MouseButton button, MouseButtonState button_state) {
  if (definition.on_icon_event) {
    definition.on_icon_event(*shell, TrayIconEvent{button, button_state});
  }
}

// This handler is shared by dbusmenu activations and, through on_fallback_menu_item, by GTK menu
// items; in both cases data is a MenuTarget.
void Tray::State::on_menu_item(DbusmenuMenuitem*, guint, gpointer data) {
  auto* target = static_cast<MenuTarget*>(data);
  if (target->state->definition.on_menu_event) {
    target->state->definition.on_menu_event(*target->state->shell, target->id);
  }
}

void Tray::State::on_fallback_menu_item(GtkMenuItem*, gpointer data) { on_menu_item(nullptr, 0, data); }

// Buttons other than the three mapped return FALSE, leaving them to GTK; every mapped button event
// is consumed.
gboolean Tray::State::on_fallback_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* state = static_cast<State*>(data);
  MouseButton button{};
  switch (event->button) {
    case GDK_BUTTON_PRIMARY:
      button = MouseButton::Left;
      break;
    case GDK_BUTTON_MIDDLE:
      button = MouseButton::Middle;
      break;
    case GDK_BUTTON_SECONDARY:
      button = MouseButton::Right;
      break;
    default:
      return FALSE;
  }
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) {
    return TRUE;  // the second and third press of a multiple click
  }
  const bool released = event->type == GDK_BUTTON_RELEASE;
  if (released && button == MouseButton::Right) {
    // The right-button release opens the menu, and the event is still reported to on_icon_event
    // below.
    gtk_menu_popup_at_pointer(GTK_MENU(state->fallback_menu), reinterpret_cast<GdkEvent*>(event));
  }
  state->icon_event(button, released ? MouseButtonState::Up : MouseButtonState::Down);
  return TRUE;
}

// Every size: the host picks the one nearest to what it draws.
GVariant* Tray::State::pixmaps() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (std::size_t i = 0; i < icons_argb.size(); ++i) {
    // Entry i pairs with its source image for the width and height, following the order set in
    // create.
    const auto& image = i == 0 ? definition.icon : definition.larger_icons[i - 1];
    const auto& argb = icons_argb[i];
    auto* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height),
                          bytes);
  }
  return g_variant_builder_end(&builder);
}

// Answers every property in kItemXml; names without a branch (the icon theme path, the overlay,
// attention and movie names) fall through to an empty string.
GVariant* Tray::State::property(std::string_view name) const {
  const auto* tooltip = definition.tooltip.c_str();
  if (name == "Category") {
    return g_variant_new_string("ApplicationStatus");
  }
  if (name == "Id") {
    // Falls back to the tooltip text when no program name has been set.
    return g_variant_new_string(g_get_prgname() != nullptr ? g_get_prgname() : tooltip);
  }
  if (name == "Title") {
    return g_variant_new_string(tooltip);
  }
  if (name == "Status") {
    return g_variant_new_string("Active");
  }
  if (name == "WindowId") {
    return g_variant_new_int32(0);
  }
  if (name == "IconPixmap") {
    return pixmaps();
  }
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  }
  if (name == "IconName") {
    return g_variant_new_string(icon_name.c_str());
  }
  if (name == "ToolTip") {
    // The tooltip's icon name and pixmaps are followed by the tooltip as title and an empty
    // description.
    return g_variant_new("(s@a(iiay)ss)", icon_name.c_str(), pixmaps(), tooltip, "");
  }
  // The host must call Activate on a left click, not open the menu.
  if (name == "ItemIsMenu") {
    return g_variant_new_boolean(FALSE);
  }
  if (name == "Menu") {
    return g_variant_new_object_path(kMenuPath);
  }
  return g_variant_new_string("");  // the icon, overlay and attention names and the theme path
}

void Tray::State::on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<State*>(data);
  // The host gets its reply before the handler runs. Scroll is acknowledged and otherwise ignored.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  const std::string_view name = method;
  // A host reports a click once it is over: as a released button.
  if (name == "Activate") {
    state->icon_event(MouseButton::Left, MouseButtonState::Up);
  } else if (name == "ContextMenu") {
    state->icon_event(MouseButton::Right, MouseButtonState::Up);
  } else if (name == "SecondaryActivate") {
    state->icon_event(MouseButton::Middle, MouseButtonState::Up);
  }
}

GVariant* Tray::State::on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* property, GError**, gpointer data) {
  return static_cast<State*>(data)->property(property);
}

void Tray::State::register_item() {
  // The reply arrives in on_registered; the call is bound to cancellable so that destruction can
  // abort it.
  g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
                         on_registered, this);
}

void Tray::State::stop_retrying() {
  if (retry_source != 0) {
    g_source_remove(retry_source);
    retry_source = 0;
  }
  // Resetting the count means the next failure starts a fresh 10-second window.
  failed_attempts = 0;
}

// Some watchers take their name before their object answers, and a panel may
// still be starting: try again, each time twice as late, for at least 10 s.
void Tray::State::registration_failed(const char* reason) {
  constexpr gint64 kRetryForUs = 10 * G_USEC_PER_SEC;
  constexpr guint kFirstDelayMs = 250;
  constexpr guint kLongestDelayMs = 4000;
  show_fallback(reason);
  const auto now = g_get_monotonic_time();
  if (failed_attempts == 0) {
    first_failure_us = now;
  }
  // After the window ends no timer is set, and registration is tried again only when a watcher
  // appears anew.
  if (now - first_failure_us >= kRetryForUs) {
    logging::warn(logging::targets::kShell,
                  "Tray item not registered with the StatusNotifierWatcher after {} attempts: {}", failed_attempts + 1,
                  reason);
    failed_attempts = 0;
    return;
  }
  // The delays run 250, 500, 1000, 2000, then 4000 ms, capped there. The inner min keeps the shift
  // at 8 or less, and 250 << 8 still fits the type.
  const guint delay = std::min(kFirstDelayMs << std::min(failed_attempts, 8U), kLongestDelayMs);
  ++failed_attempts;
  retry_source = g_timeout_add(delay, on_retry, this);
}

gboolean Tray::State::on_retry(gpointer data) {
  auto* state = static_cast<State*>(data);
  // The source is removed by returning G_SOURCE_REMOVE, so the id is cleared first to keep
  // stop_retrying from removing it again.
  state->retry_source = 0;
  // If the watcher vanished while waiting, nothing is sent.
  if (!state->watcher_owner.empty()) {
    state->register_item();
  }
  return G_SOURCE_REMOVE;
}

// Called for the watcher there at start, for one that comes later and again
// for each restart, so every new watcher is asked to take the item.
void Tray::State::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  auto* state = static_cast<State*>(data);
  // A new owner restarts the backoff from its first delay.
  state->stop_retrying();
  state->watcher_owner = owner;
  state->register_item();
}

void Tray::State::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* state = static_cast<State*>(data);
  state->stop_retrying();
  state->watcher_owner.clear();
  state->registered = false;
  state->show_fallback("none on the session bus");
  // show_fallback returns early without reporting when the icon was already offered; this call
  // makes sure a lost registration is still reported.
  state->report_shown();
}

void Tray::State::on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  auto* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    // A cancelled call means the tray is gone: touch nothing. A refusal by
    // a watcher that has gone since waits for the next one.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      auto* state = static_cast<State*>(data);
      // A failure is retried only while some watcher owns the name.
      if (!state->watcher_owner.empty()) {
        state->registration_failed(error->message);
      }
    }
    g_error_free(error);
    return;
  }
  g_variant_unref(reply);
  auto* state = static_cast<State*>(data);
  state->stop_retrying();
  state->registered = true;
  // Hiding the X11 icon before reporting means a single report goes from X11 or Nowhere to
  // Watcher.
  state->hide_fallback();
  state->report_shown();
}

}  // namespace quorvel::shell::gtk
