/*
 * Wraps an event in a script call and runs it on the main loop, looking the view up only then.
 */
#include "desktop/gtk/page_events.hpp"

#include <utility>

#include "desktop/gtk/main_thread.hpp"
#include "shared/json/write.hpp"

namespace radu::desktop::gtk {

void GtkPageEvents::emit(std::string_view event, const std::string& payload) {
  std::string script = "window.__RADU__ && window.__RADU__.deliver(";
  radu::json::write_string(event, script);
  // The payload is spliced in unescaped, so it must already be JSON text.
  script += "," + payload + ");";
  on_main_thread([this, script = std::move(script)] {
    if (WebKitWebView* view = window_.view()) {
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
}

}  // namespace radu::desktop::gtk
