#include "desktop/gtk/tray_view.hpp"

#include <gtk/gtk.h>

#include <utility>

#include "desktop/core/icon_files.hpp"
#include "desktop/core/log_targets.hpp"
#include "desktop/core/text.hpp"
#include "desktop/gtk/main_thread.hpp"
#include "shared/log/log.hpp"

namespace radu::desktop::gtk {

namespace {

// The bus name of the tray host that shows status-notifier items.
constexpr const char* kTrayHostName = "org.kde.StatusNotifierWatcher";
constexpr std::string_view kTrayHostLine = "[desktop] Tray host found";
constexpr std::string_view kNoTrayHostLine = "[desktop] No tray host: the window is shown";

}  // namespace

std::expected<void, std::string> GtkTrayView::build(Tray& tray) {
  tray_ = &tray;
  // The picture of each state, as the build draws them, in files of the program's own
  // folder: the tray host is handed a file name.
  for (TrayState state : kTrayStates) {
    auto png = encode_png(kTrayIconSize, draw_tray_icon(state, kTrayIconSize));
    if (!png) return std::unexpected(png.error());
    GError* error = nullptr;
    if (!g_file_set_contents(icon_file(tray_icon_name(state)).c_str(), reinterpret_cast<const gchar*>(png->data()),
                             static_cast<gssize>(png->size()), &error)) {
      std::string text = error ? error->message : "the tray icon could not be written";
      g_clear_error(&error);
      return std::unexpected(text);
    }
  }
  // The indicator asks for the session bus and watches for the tray host's name each on
  // its own; when the host's name is seen before the indicator has its bus, it never
  // registers. The bus connected here first is the one the indicator is handed.
  if (session_bus_ == nullptr) {
    GError* bus_error = nullptr;
    session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
    if (session_bus_ == nullptr) {
      radu::log::warn(kLogTarget, "[desktop] Session bus unavailable: no tray host",
                      {{"error", bus_error ? bus_error->message : ""}});
      g_clear_error(&bus_error);
    }
  }
  // The icon is named by its absolute file, with no icon theme folder: the indicator's own
  // fallback to a plain status icon (taken when no tray host answers in time) walks past
  // the end of the theme's search path when a theme folder is set, and can crash there.
  indicator_ = app_indicator_new(std::string(kTrayId).c_str(), icon_file(tray_icon_name(TrayState::stopped)).c_str(),
                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator_) return std::unexpected(std::string("the tray icon could not be created"));
  // A host shows the attention picture while the status asks for attention.
  const TrayLook failed = tray_look(TrayState::start_failed);
  app_indicator_set_attention_icon_full(indicator_, icon_file(failed.icon).c_str(), std::string(failed.status).c_str());
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  tray.create();
  // The window starts hidden only for a tray host to bring it back: where none runs (no
  // status-notifier watcher owns its name), or it goes away, the window is shown.
  if (session_bus_ != nullptr) {
    g_bus_watch_name_on_connection(session_bus_, kTrayHostName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                   &GtkTrayView::on_tray_host_appeared, &GtkTrayView::on_tray_host_vanished, this,
                                   nullptr);
  } else {
    no_tray_host();
  }
  return {};
}

void GtkTrayView::set_menu(const std::vector<TrayEntry>& entries) {
  std::vector<TrayEntry> copy = entries;  // labels and ids are static texts
  on_main_thread([this, copy = std::move(copy)] { install_menu(copy); });
}

void GtkTrayView::set_icon(const TrayLook& look) {
  on_main_thread([this, file = icon_file(look.icon), text = std::string(look.status), attention = look.attention] {
    if (!indicator_) return;
    app_indicator_set_icon_full(indicator_, file.c_str(), text.c_str());
    app_indicator_set_status(indicator_, attention ? APP_INDICATOR_STATUS_ATTENTION : APP_INDICATOR_STATUS_ACTIVE);
  });
}

void GtkTrayView::set_tooltip(std::string_view tooltip) {
  on_main_thread([this, text = std::string(tooltip)] {
    if (indicator_) app_indicator_set_title(indicator_, text.c_str());
  });
}

void GtkTrayView::install_menu(const std::vector<TrayEntry>& entries) {
  if (!indicator_) return;
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : entries) {
    GtkWidget* item = nullptr;
    if (entry.separator) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(std::string(entry.label).c_str());
      gtk_widget_set_sensitive(item, entry.enabled);
      g_object_set_data_full(G_OBJECT(item), "radu-id", g_strdup(std::string(entry.id).c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                         const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "radu-id"));
                         static_cast<GtkTrayView*>(self)->tray_->on_menu_event(id);
                       }),
                       this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
  }
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
}

void GtkTrayView::on_tray_host_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* self = static_cast<GtkTrayView*>(data);
  if (!self->window_.tray_host()) radu::log::info(kLogTarget, kTrayHostLine);
  self->window_.set_tray_host(true);
}

void GtkTrayView::on_tray_host_vanished(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<GtkTrayView*>(data)->no_tray_host();
}

void GtkTrayView::no_tray_host() {
  radu::log::info(kLogTarget, kNoTrayHostLine);
  window_.set_tray_host(false);
  window_.show_if_hidden();
}

}  // namespace radu::desktop::gtk
