#pragma once

#include <cstdint>
#include <span>

namespace quorvel::context {

// One square size of the application's icon: four bytes a pixel (red, green,
// blue, alpha, not premultiplied), row by row, in read-only data.
struct IconImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t size = 0;
};

// The icon at the sizes panels draw above 16 × 16 (24 to 64 pixels), smallest
// first, so the tray icon stays sharp on a large panel.
std::span<const IconImage> tray_icon_images();

}  // namespace quorvel::context
