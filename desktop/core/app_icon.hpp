// The app's picture: a green lightning bolt on a dark grey disc with transparent corners.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace radu::desktop {

// The picture as size × size 8-bit RGBA pixels, row by row.
std::vector<std::uint8_t> draw_app_icon(int size);

// The sizes of the icon files the install ships (the window icon is 32, the tray's 64).
inline constexpr std::array<int, 4> kIconFileSizes = {32, 128, 256, 512};

}  // namespace radu::desktop
