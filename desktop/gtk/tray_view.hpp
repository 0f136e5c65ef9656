#pragma once
// The GTK side of TrayView: the tray icon (an Ayatana indicator with a picture file per
// server state), its menu and tooltip, and the watch for the tray host that shows it; the
// main window is shown whenever no tray host is there to bring it back.
//
// Thread safety: `build` on the GTK main thread; the TrayView members from any thread
// (handed to the main loop). Ownership: holds references to the main window and (after
// `build`) the tray, which outlive it.

#include <gio/gio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/core/platform.hpp"
#include "desktop/core/tray.hpp"
#include "desktop/gtk/main_window.hpp"

namespace radu::desktop::gtk {

class GtkTrayView final : public TrayView {
 public:
  GtkTrayView(std::string icon_dir, GtkMainWindow& window) : icon_dir_(std::move(icon_dir)), window_(window) {}

  std::expected<void, std::string> build(Tray& tray);

  void set_menu(const std::vector<TrayEntry>& entries) override;
  void set_icon(const TrayLook& look) override;
  void set_tooltip(std::string_view tooltip) override;

 private:
  std::string icon_file(std::string_view name) const { return icon_dir_ + "/" + std::string(name) + ".png"; }
  void install_menu(const std::vector<TrayEntry>& entries);
  static void on_tray_host_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data);
  static void on_tray_host_vanished(GDBusConnection*, const gchar*, gpointer data);
  void no_tray_host();

  std::string icon_dir_;
  GtkMainWindow& window_;
  Tray* tray_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  GDBusConnection* session_bus_ = nullptr;  // held for the process's life
};

}  // namespace radu::desktop::gtk
