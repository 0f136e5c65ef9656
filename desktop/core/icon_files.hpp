// The icon files of the install, encoded from the app's drawing: PNG files of single sizes
// and one Windows icon file that holds several sizes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace radu::desktop {

// The sizes the Windows icon file holds (its directory names 256 as 0: no entry is larger).
inline constexpr std::array<int, 6> kIcoSizes = {16, 32, 48, 64, 128, 256};

// A PNG of size × size 8-bit RGBA pixels (row by row): no interlace, every row with filter 0,
// the image data in one zlib stream. The error text when the data cannot be compressed.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(int size, const std::vector<std::uint8_t>& rgba);

// A Windows icon file (ICO) holding one PNG-compressed entry per size of `sizes` (each 1 to
// 256), drawn by `draw_app_icon`, in that order.
std::expected<std::vector<std::uint8_t>, std::string> encode_app_ico(const std::vector<int>& sizes);

}  // namespace radu::desktop
