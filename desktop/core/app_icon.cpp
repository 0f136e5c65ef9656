// The app's picture, drawn in code: the window icon, the tray icon and the icon files that
// the install ships are all this one drawing at their sizes.

#include "desktop/core/app_icon.hpp"

#include <cmath>
#include <iterator>

namespace radu::desktop {

std::vector<std::uint8_t> draw_app_icon(int size) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4, 0);
  // The bolt, in a unit square: a polygon of seven corners.
  static constexpr double kBolt[][2] = {{0.58, 0.12}, {0.28, 0.55}, {0.47, 0.55}, {0.40, 0.88},
                                        {0.72, 0.42}, {0.53, 0.42}, {0.62, 0.12}};
  const auto inside_bolt = [](double x, double y) {
    bool in = false;
    const std::size_t n = std::size(kBolt);
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
      const double xi = kBolt[i][0], yi = kBolt[i][1], xj = kBolt[j][0], yj = kBolt[j][1];
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
  };
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      const double x = (px + 0.5) / size;
      const double y = (py + 0.5) / size;
      const double r = std::hypot(x - 0.5, y - 0.5);
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(py) * size + px) * 4];
      if (r > 0.48) continue;  // transparent corners
      if (inside_bolt(x, y)) {
        p[0] = 0x22, p[1] = 0xC5, p[2] = 0x5E;  // green
      } else {
        p[0] = 0x2B, p[1] = 0x2F, p[2] = 0x36;  // dark grey
      }
      p[3] = 0xFF;
    }
  }
  return pixels;
}

}  // namespace radu::desktop
