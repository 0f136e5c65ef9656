#pragma once
// The GTK side of UrlOpener: the system's default URL opener, on the main loop.

#include <gio/gio.h>

#include <string>

#include "desktop/core/platform.hpp"
#include "desktop/gtk/main_thread.hpp"

namespace radu::desktop::gtk {

class GtkUrlOpener final : public UrlOpener {
 public:
  void open(const std::string& url) override {
    on_main_thread([url] { (void)g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr); });
  }
};

}  // namespace radu::desktop::gtk
