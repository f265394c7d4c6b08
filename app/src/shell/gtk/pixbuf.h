#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/shell.h"

namespace quorvel::shell::gtk {

// A pixbuf over the image's bytes (borrowed, not copied); null when the image
// is empty or its size does not match its bytes. The caller owns the pixbuf.
GdkPixbuf* pixbuf_from(const RgbaImage& image);

}  // namespace quorvel::shell::gtk
