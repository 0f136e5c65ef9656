/*
 * Pins what build_app_context produces from the embedded asset set: the product identity, the main
 * window's settings, the updater endpoint, the content security policy and the grant that decides
 * which operations a page may call. The icon drawing is checked separately through a few sampled
 * pixels. Each test builds its own values and shares nothing with the others, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include "desktop/core/app_context.hpp"

namespace radu::desktop {
namespace {

TEST(AppContext, IdentityWindowAndUpdater) {
  const AppContext context = build_app_context(embedded_asset_set());
  EXPECT_EQ(context.product_name, "KovaltaRADU");
  EXPECT_EQ(context.version, "0.1.0");
  EXPECT_EQ(context.identifier.size(), 15u);
  EXPECT_TRUE(context.identifier.starts_with("radu."));
  EXPECT_EQ(context.package.name, "KovaltaRADU");
  EXPECT_EQ(context.package.package_name, "radu-desktop");
  EXPECT_EQ(context.package.authors, "");
  EXPECT_EQ(context.package.description.size(), 82u);

  const WindowSettings& w = context.window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "KovaltaRADU \u2014 Панель управления");
  EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(1280, 800, 900, 600));
  EXPECT_TRUE(w.centered);
  EXPECT_FALSE(w.visible);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations);
  EXPECT_FALSE(w.zoom_hotkeys);
  EXPECT_EQ(w.url, "radu://app/index.html");

  // Stops the test here if the count is wrong, because the lines below index element 0.
  ASSERT_EQ(context.updater.endpoints.size(), 1u);
  EXPECT_TRUE(context.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(context.updater.endpoints[0].ends_with(
      "/site/applications/kovaltacsms/updater/target/{{target}}-{{arch}}/version/v{{current_version}}"));
  EXPECT_EQ(context.updater.windows_install_mode, "passive");

  // Ties the policy to the asset set: a script hash missing from the policy text fails here, so
  // the two must change together.
  for (const auto& hash : embedded_asset_set().script_hashes) {
    EXPECT_NE(context.content_security_policy.find(hash), std::string::npos);
  }
  // 4096 bytes is what a 32 by 32 icon takes at four bytes per pixel (32 * 32 * 4).
  EXPECT_EQ(context.window_icon_rgba.size(), 4096u);
}

TEST(AppContext, GrantAdmitsTheShellsOperationsForTheMainWindowsOwnContent) {
  const Grant grant = build_app_context(embedded_asset_set()).grant;
  for (const char* op : {"plugin:updater|check", "plugin:updater|download_and_install", "plugin:updater|download",
                         "plugin:updater|install", "plugin:process|restart", "plugin:process|exit"}) {
    // Window label, local content and operation name must all match. The next two checks change
    // one of the first two at a time, so neither can be dropped unnoticed.
    EXPECT_TRUE(grant.admits("main", true, op)) << op;
    EXPECT_FALSE(grant.admits("main", false, op)) << op << " from remote content";
    EXPECT_FALSE(grant.admits("other", true, op)) << op << " from another window";
  }
  // Near misses matter here: "updater|check" lacks the plugin prefix and "plugin:updater|check2"
  // extends a granted name, so matching by prefix or substring would fail.
  for (const char* op : {"plugin:window|show", "plugin:window|close", "plugin:webview|create", "updater|check",
                         "plugin:updater|check2", "server_start"}) {
    EXPECT_FALSE(grant.admits("main", true, op)) << op;
  }
}

TEST(AppContext, IconHasTransparentCornersAndAGreenBolt) {
  const auto pixels = draw_app_icon(64);
  ASSERT_EQ(pixels.size(), 64u * 64 * 4);
  // Returns a pointer to the first of a pixel's four bytes, rows first. For (32, 6) the offset is
  // (6 * 64 + 32) * 4 = 1664. Index 3 is read as alpha and index 1 as green.
  const auto at = [&](int x, int y) { return &pixels[(static_cast<std::size_t>(y) * 64 + x) * 4]; };
  EXPECT_EQ(at(0, 0)[3], 0);
  EXPECT_EQ(at(63, 63)[3], 0);
  EXPECT_EQ(at(32, 32)[3], 255);
  EXPECT_EQ(at(32, 32)[1], 0xC5);  // the bolt crosses the middle
  EXPECT_EQ(at(32, 6)[3], 255);
}

}  // namespace
}  // namespace radu::desktop
