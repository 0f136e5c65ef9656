// The app's picture: a green lightning bolt on a dark grey disc with transparent corners;
// and the tray's picture of each state of the embedded server, drawn the same way.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace radu::desktop {

// The embedded server as the tray shows it: a run is held, none is (and the last start
// did not fail), or the last start failed and none is held.
enum class TrayState { running, stopped, start_failed };
inline constexpr std::array<TrayState, 3> kTrayStates = {TrayState::running, TrayState::stopped,
                                                         TrayState::start_failed};

// The picture as size × size 8-bit RGBA pixels, row by row.
std::vector<std::uint8_t> draw_app_icon(int size);

// The tray's picture for `state`, as above: running is the app's picture; stopped has the
// bolt in grey; a failed start has it in red, inside a red ring.
std::vector<std::uint8_t> draw_tray_icon(TrayState state, int size);

// The name of the state's picture file (without ".png"), as the build writes it and the
// program names it to the tray host.
std::string_view tray_icon_name(TrayState state);

// The sizes of the icon files the install ships (the window icon is 32).
inline constexpr std::array<int, 4> kIconFileSizes = {32, 128, 256, 512};
// The size of the tray's pictures.
inline constexpr int kTrayIconSize = 64;

}  // namespace radu::desktop
