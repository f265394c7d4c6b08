/*
 * Wraps an RGBA image in a GdkPixbuf with alpha and 8-bit channels, after checking that the byte
 * count equals width × height × 4.
 */
#include "shell/gtk/pixbuf.h"

namespace quorvel::shell::gtk {

GdkPixbuf* pixbuf_from(const RgbaImage& image) {
  const auto stride = std::size_t{image.width} * 4;
  // Example: a 2×3 image has stride 8 and needs exactly 24 bytes; 23 or 25 bytes give null.
  if (image.width == 0 || image.height == 0 || image.rgba.size() != stride * image.height) {
    return nullptr;
  }
  auto* bytes = g_bytes_new_static(image.rgba.data(), image.rgba.size());
  auto* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                           static_cast<int>(image.height), static_cast<int>(stride));
  // The pixbuf keeps its own reference to the GBytes, so dropping this one leaves it alive with
  // the pixbuf.
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace quorvel::shell::gtk
