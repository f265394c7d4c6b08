#include "shell/gtk/desktop_loss.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "logging/log.h"
#include "logging/targets.h"

namespace quorvel::shell::gtk {
namespace {

// Both often go at once at the end of a session: one line is enough.
[[noreturn]] void end(std::string_view what) {
  static std::atomic_flag said;
  if (!said.test_and_set()) {
    logging::error(logging::targets::kShell, "{} went away: Quorvel ends", what);
  }
  std::fflush(nullptr);
  std::_Exit(1);
}

// Xlib ends the process itself when this handler returns.
int on_x_io_error(Display*) { end("The X server"); }

void on_bus_closed(GDBusConnection*, gboolean remote_peer_vanished, GError*, gpointer) {
  if (remote_peer_vanished) {
    end("The session bus");
  }
}

}  // namespace

void end_with_the_desktop() {
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    XSetIOErrorHandler(on_x_io_error);
  }
  // The shared connection that the tray and the application's name use; it
  // stays for the rest of the process.
  if (auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_signal_connect(bus, "closed", G_CALLBACK(on_bus_closed), nullptr);
  }
}

}  // namespace quorvel::shell::gtk
