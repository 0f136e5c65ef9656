// What the desktop core asks of the desktop toolkit. The GTK shell implements these; the
// tests put recording fakes in their place.
//
// Thread safety: every member may be called from any thread; an implementation that must
// run on the UI thread hands the call over to it and returns without waiting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace radu::desktop {

struct TrayEntry;
struct TrayLook;

// The main window ("main").
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // Shows the window and gives it the input focus; false when there is no window.
  virtual bool show_and_focus() = 0;
};

// The tray icon ("main"): its picture, menu and tooltip.
class TrayView {
 public:
  virtual ~TrayView() = default;
  virtual void set_menu(const std::vector<TrayEntry>& entries) = 0;
  // The picture `look.icon` (described by `look.status`), asking for attention or not.
  virtual void set_icon(const TrayLook& look) = 0;
  virtual void set_tooltip(std::string_view tooltip) = 0;
};

// The system's default URL opener (the default browser); does not wait for it.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual void open(const std::string& url) = 0;
};

// Events to the page: a name and a JSON payload.
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void emit(std::string_view event, const std::string& json_payload) = 0;
};

// The application process.
class AppLifecycle {
 public:
  virtual ~AppLifecycle() = default;
  // Ends the event loop; the process exits with `code`.
  virtual void exit(int code) = 0;
  // Ends the event loop and starts the program anew.
  virtual void restart() = 0;
};

}  // namespace radu::desktop
