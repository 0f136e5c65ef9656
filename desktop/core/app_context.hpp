// The application's built-in configuration: who it is, its one window, its security
// settings, the updater's settings, the grant of the page's framework operations, and the
// provider of the embedded assets. Built once before the event loop starts; read-only
// afterwards. Nothing of it is read from disk or the environment.
//
// Thread safety: immutable after `build_app_context`; any thread may read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/core/app_icon.hpp"
#include "desktop/core/assets.hpp"

namespace radu::desktop {

inline constexpr std::string_view kProductName = "KovaltaRADU";
inline constexpr std::string_view kAppVersion = "0.1.0";
inline constexpr std::string_view kMainWindowLabel = "main";
// The custom URI scheme that serves the embedded assets to the main window.
inline constexpr std::string_view kAppScheme = "radu";
inline constexpr std::string_view kAppOrigin = "radu://app";
inline constexpr std::string_view kUpdatePathTemplate =
    "/site/applications/kovaltacsms/updater/target/{{target}}-{{arch}}/version/"
    "v{{current_version}}";

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowSettings {
  std::string label;
  std::string title;
  std::string url;  // the page, served from the embedded assets
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centered = false;
  bool visible = false;  // at creation
  bool resizable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool closable = false;
  bool decorations = false;
  bool focus = false;
  bool zoom_hotkeys = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 text of a minisign public-key file; empty: not configured
  std::string windows_install_mode;
};

// The page's framework operations that the main window admits, "group|operation".
struct Grant {
  std::string window_label;
  std::vector<std::string> operations;

  // Whether `invocation` ("plugin:updater|check") is admitted for a window of that label
  // showing the app's own content. Remote content is admitted nothing.
  bool admits(std::string_view label, bool own_content, std::string_view invocation) const;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  PackageInfo package;
  WindowSettings window;
  // The page's content-security policy, built from the asset set's script hashes.
  std::string content_security_policy;
  UpdaterSettings updater;
  Grant grant;
  AssetProvider assets;
  std::vector<std::uint8_t> window_icon_rgba;  // 32 × 32
};

AppContext build_app_context(EmbeddedAssetSet assets);

}  // namespace radu::desktop
