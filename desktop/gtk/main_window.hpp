#pragma once
// The GTK side of MainWindow: the main window and its web view, which shows the app's own
// pages from the radu:// scheme, carries the page's calls to the bridge and keeps every
// navigation inside the app (outside addresses the user asked for go to the UrlOpener).
//
// Thread safety: built and used on the GTK main thread; `show_and_focus` as the core calls
// it, from the main thread. Ownership: holds references to the context, the opener and
// (after `build`) the bridge, which outlive it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "desktop/core/app_context.hpp"
#include "desktop/core/bridge.hpp"
#include "desktop/core/platform.hpp"

namespace radu::desktop::gtk {

class GtkMainWindow final : public MainWindow {
 public:
  GtkMainWindow(const AppContext& context, UrlOpener& opener) : context_(context), opener_(opener) {}

  void build(Bridge& bridge, std::string_view page_key);

  bool show_and_focus() override;
  // Shows the window when it is hidden (no tray host is left to bring it back).
  void show_if_hidden();

  // Whether a tray host shows the icon that brings the window back: closing the window
  // then hides it, else it is minimised.
  bool tray_host() const { return tray_host_; }
  void set_tray_host(bool present) { tray_host_ = present; }

  // The web view (null before `build`); main thread only.
  WebKitWebView* view() const { return view_; }

 private:
  void set_window_icon();

  static void serve_scheme(WebKitURISchemeRequest* request, gpointer data);
  static gboolean on_page_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer);

  const AppContext& context_;
  UrlOpener& opener_;
  Bridge* bridge_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool tray_host_ = false;  // a status-notifier watcher owns its name
};

}  // namespace radu::desktop::gtk
