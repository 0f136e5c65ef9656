/*
 * Fills the single AppContext from compiled-in constants and decides which page operations a
 * window may invoke. The asset provider is set up first, because the content-security policy is
 * computed from its script hashes. The same label constant goes into the window settings and the
 * grant, which is what lets Grant::admits match the main window.
 */
#include "desktop/core/app_context.hpp"

#include <algorithm>
#include <cmath>

#ifndef RADU_UPDATE_HOST
#define RADU_UPDATE_HOST "updates.kovalta.uz"
#endif
#ifndef RADU_UPDATE_PUBKEY
#define RADU_UPDATE_PUBKEY ""
#endif

namespace radu::desktop {

namespace {

constexpr std::string_view kIdentifier = "radu.kovalta.uz";
constexpr std::string_view kDescription =
    "KovaltaRADU desktop application: system tray, embedded RADU, management dashboard.";
constexpr std::string_view kWindowTitle = "KovaltaRADU — Панель управления";
constexpr std::string_view kPluginPrefix = "plugin:";

// The operations the shell offers the page; the grant admits them all.
constexpr std::string_view kGrantedOperations[] = {
    "updater|check", "updater|download", "updater|install", "updater|download_and_install",
    "process|exit",  "process|restart",
};

}  // namespace

// The match is exact and case-sensitive: "plugin:updater|check" loses its prefix and is found as
// "updater|check", while a bare "updater|check" is refused for lacking the prefix.
bool Grant::admits(std::string_view label, bool own_content, std::string_view invocation) const {
  if (!own_content || label != window_label) return false;
  if (!invocation.starts_with(kPluginPrefix)) return false;
  invocation.remove_prefix(kPluginPrefix.size());
  return std::find(operations.begin(), operations.end(), invocation) != operations.end();
}

AppContext build_app_context(EmbeddedAssetSet assets) {
  // Designated initialisers must follow the declaration order of AppContext; the members left
  // empty here are filled in below.
  AppContext context{.product_name = std::string(kProductName),
                     .version = std::string(kAppVersion),
                     .identifier = std::string(kIdentifier),
                     .package = {},
                     .window = {},
                     .content_security_policy = {},
                     .updater = {},
                     .grant = {},
                     .assets = AssetProvider(assets),
                     .window_icon_rgba = draw_app_icon(32)};
  context.package =
      PackageInfo{std::string(kProductName), std::string(kAppVersion), "", std::string(kDescription), "radu-desktop"};
  WindowSettings& w = context.window;
  w.label = std::string(kMainWindowLabel);
  w.title = std::string(kWindowTitle);
  w.url = std::string(kAppOrigin) + "/index.html";
  w.width = 1280;
  w.height = 800;
  w.min_width = 900;
  w.min_height = 600;
  w.centered = true;
  w.visible = false;
  w.resizable = w.maximizable = w.minimizable = w.closable = true;
  w.decorations = true;
  w.focus = true;
  w.zoom_hotkeys = false;
  context.content_security_policy = content_security_policy(context.assets.script_hashes("/index.html"));
  // The double-brace placeholders of the template stay in the endpoint unexpanded.
  context.updater.endpoints = {"https://" + std::string(RADU_UPDATE_HOST) + std::string(kUpdatePathTemplate)};
  context.updater.pubkey = RADU_UPDATE_PUBKEY;
  context.updater.windows_install_mode = "passive";
  context.grant.window_label = std::string(kMainWindowLabel);
  for (auto op : kGrantedOperations) context.grant.operations.emplace_back(op);
  return context;
}

}  // namespace radu::desktop
