#pragma once

#include <gtk/gtk.h>

// Toolkit calls that need care, kept here so the backend has none of it.
namespace quorvel::shell::gtk::compat {

// The XEmbed tray icon: deprecated since GTK 3.14 but the only X11 tray icon
// GTK has, for desktops without a StatusNotifierWatcher.
GtkStatusIcon* status_icon_new(GdkPixbuf* icon, const char* tooltip);
void status_icon_set_visible(GtkStatusIcon* icon, bool visible);
// Whether an X11 tray shows the icon now.
bool status_icon_is_embedded(GtkStatusIcon* icon);

}  // namespace quorvel::shell::gtk::compat
