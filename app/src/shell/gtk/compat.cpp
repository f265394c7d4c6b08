#include "shell/gtk/compat.h"

namespace quorvel::shell::gtk::compat {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

GtkStatusIcon* status_icon_new(GdkPixbuf* icon, const char* tooltip) {
  // Without a pixbuf an empty icon is made. The tooltip text also becomes the icon's title.
  auto* status_icon = icon != nullptr ? gtk_status_icon_new_from_pixbuf(icon) : gtk_status_icon_new();
  gtk_status_icon_set_tooltip_text(status_icon, tooltip);
  gtk_status_icon_set_title(status_icon, tooltip);
  return status_icon;
}

void status_icon_set_visible(GtkStatusIcon* icon, bool visible) { gtk_status_icon_set_visible(icon, visible); }

bool status_icon_is_embedded(GtkStatusIcon* icon) { return gtk_status_icon_is_embedded(icon) != FALSE; }

#pragma GCC diagnostic pop

}  // namespace quorvel::shell::gtk::compat
