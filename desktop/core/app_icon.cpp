// The app's picture, drawn in code: the window icon, the tray icons and the icon files that
// the install ships are all this one drawing at their sizes, the tray's in the colours of
// the server's state.

#include "desktop/core/app_icon.hpp"

#include <cmath>
#include <iterator>

namespace radu::desktop {

namespace {

struct IconColours {
  std::uint8_t bolt[3];
  bool ring;  // a red ring at the disc's edge
};

IconColours icon_colours(TrayState state) {
  switch (state) {
    case TrayState::running: return {{0x22, 0xC5, 0x5E}, false};      // green
    case TrayState::stopped: return {{0x9C, 0xA3, 0xAF}, false};      // grey
    case TrayState::start_failed: return {{0xEF, 0x44, 0x44}, true};  // red
  }
  return {{0x22, 0xC5, 0x5E}, false};
}

}  // namespace

std::vector<std::uint8_t> draw_tray_icon(TrayState state, int size) {
  const IconColours colours = icon_colours(state);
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
      if (inside_bolt(x, y) || (colours.ring && r > 0.41)) {
        p[0] = colours.bolt[0], p[1] = colours.bolt[1], p[2] = colours.bolt[2];
      } else {
        p[0] = 0x2B, p[1] = 0x2F, p[2] = 0x36;  // dark grey
      }
      p[3] = 0xFF;
    }
  }
  return pixels;
}

std::vector<std::uint8_t> draw_app_icon(int size) { return draw_tray_icon(TrayState::running, size); }

std::string_view tray_icon_name(TrayState state) {
  switch (state) {
    case TrayState::running: return "radu-desktop-running";
    case TrayState::stopped: return "radu-desktop-stopped";
    case TrayState::start_failed: return "radu-desktop-start-failed";
  }
  return "radu-desktop-stopped";
}

}  // namespace radu::desktop
