#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvel::context {

inline constexpr std::uint32_t default_window_icon_size = 16;
inline constexpr std::size_t default_window_icon_bytes =
    std::size_t{default_window_icon_size} * default_window_icon_size * 4;

// The default window icon, a small speaker: 16 × 16 pixels, row by row, four
// bytes a pixel in the order red, green, blue, alpha (not premultiplied).
extern const std::array<std::uint8_t, default_window_icon_bytes> default_window_icon_rgba;

}  // namespace quorvel::context
