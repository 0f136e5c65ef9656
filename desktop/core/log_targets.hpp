// Log targets of the desktop shell.
#pragma once

#include <string_view>

namespace radu::desktop {

// Target names for the desktop's log calls: one root and, joined to it by `::`, a child per area,
// such as the server one that the generated secrets' lines use.
inline constexpr std::string_view kLogTarget = "radu_desktop";
inline constexpr std::string_view kLogTargetServer = "radu_desktop::server";
inline constexpr std::string_view kLogTargetTray = "radu_desktop::tray";
inline constexpr std::string_view kLogTargetAssets = "radu_desktop::assets";
inline constexpr std::string_view kLogTargetBridge = "radu_desktop::bridge";
inline constexpr std::string_view kLogTargetUpdater = "radu_desktop::updater";

}  // namespace radu::desktop
