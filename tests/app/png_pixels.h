/*
 * Decodes PNG bytes with a gdk-pixbuf loader and keeps its own reference to the resulting pixbuf
 * in a move-only owner. That owner releases the reference when destroyed and reads the red, green
 * and blue of a pixel at given coordinates. decode is the only way to build one, and it answers
 * nothing when the bytes do not decode.
 */
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::testing {

using Rgb = std::array<int, 3>;

// A PNG's pixels, decoded by gdk-pixbuf; nothing when it does not decode.
class PngPixels {
 public:
  static std::optional<PngPixels> decode(const std::string& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    const bool written =
        loader != nullptr &&
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) != FALSE;
    // This does not depend on `written`, so an existing loader is always closed, even after a
    // failed write.
    const bool closed = loader != nullptr && gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<PngPixels> pixels;
    if (pixbuf != nullptr) {
      // The loader owns the pixbuf it made; the extra reference keeps it alive after the loader is
      // cleared below.
      pixels.emplace(PngPixels(GDK_PIXBUF(g_object_ref(pixbuf))));
    }
    g_clear_object(&loader);
    return pixels;
  }
  ~PngPixels() { g_clear_object(&pixbuf_); }
  // The source is left null, so a moved-from object releases nothing in its destructor.
  PngPixels(PngPixels&& other) noexcept : pixbuf_(other.pixbuf_) { other.pixbuf_ = nullptr; }
  PngPixels(const PngPixels&) = delete;
  PngPixels& operator=(const PngPixels&) = delete;
  PngPixels& operator=(PngPixels&&) = delete;

  int width() const { return gdk_pixbuf_get_width(pixbuf_); }
  int height() const { return gdk_pixbuf_get_height(pixbuf_); }
  // Row y starts at y times the rowstride and pixel x at x times the channel count: with rowstride
  // 400 and 4 channels, (2, 3) is at byte 1208. A fourth (alpha) channel is not read.
  Rgb at(int x, int y) const {
    const guchar* pixel = gdk_pixbuf_read_pixels(pixbuf_) + y * gdk_pixbuf_get_rowstride(pixbuf_) +
                          x * gdk_pixbuf_get_n_channels(pixbuf_);
    return {pixel[0], pixel[1], pixel[2]};
  }

 private:
  // Takes over a reference the caller already holds, rather than adding one.
  explicit PngPixels(GdkPixbuf* pixbuf) : pixbuf_(pixbuf) {}
  GdkPixbuf* pixbuf_;
};

}  // namespace quorvel::testing
