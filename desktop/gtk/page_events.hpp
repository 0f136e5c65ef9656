#pragma once
// The GTK side of EventEmitter: an event is delivered to the page of the main window's web
// view, on the main loop (nothing while the view does not exist yet).

#include <string>
#include <string_view>

#include "desktop/core/platform.hpp"
#include "desktop/gtk/main_window.hpp"

namespace radu::desktop::gtk {

class GtkPageEvents final : public EventEmitter {
 public:
  explicit GtkPageEvents(const GtkMainWindow& window) : window_(window) {}

  void emit(std::string_view event, const std::string& payload) override;

 private:
  const GtkMainWindow& window_;
};

}  // namespace radu::desktop::gtk
