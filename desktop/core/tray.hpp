// The tray icon and its menu: the model (the picture, entries, labels, enabled states,
// tooltip) and the handling of its clicks.
//
// The display follows the embedded server's state whatever changed it: it is computed when
// the tray is built, after each of the tray's own tasks, and on every change of the state
// (a start or stop from the page, the auto-start, a signal, a start that failed), which the
// tray hears from the EmbeddedServer once it is built. The display has three looks, each
// with its own picture and status text: running (a server run is held as the last start or
// stop to finish left it, so a start or stop in progress keeps the previous look until it
// ends), stopped, and start failed (no run is held and the last start failed: until a
// start succeeds). The failed look asks the tray host for attention.
//
// Deviation from the plain rules, by decision: the tray's labels carry no emoji (a desktop
// without an emoji font draws them as boxes); the state shows in the picture instead.
//
// Thread safety: `create` and `on_menu_event` run on the UI thread and never wait for the
// EmbeddedServer mutex; the tasks run on the runtime, and `refresh` may run on any thread
// (each display is read and handed to the view under one lock, so the view gets them in
// the order of the state's changes). The `Tray` object and the platform objects it refers
// to must outlive every task it spawned (the application's life).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/core/app_icon.hpp"
#include "desktop/core/embedded_server.hpp"
#include "desktop/core/platform.hpp"

namespace radu::desktop {

struct TrayEntry {
  bool separator = false;
  std::string_view id;
  std::string_view label;
  bool enabled = false;

  bool operator==(const TrayEntry&) const = default;
};

inline constexpr std::string_view kTrayId = "main";
inline constexpr std::string_view kStatusRunning = "Kovalta RADU — Работает";
inline constexpr std::string_view kStatusStopped = "Kovalta RADU — Остановлен";
inline constexpr std::string_view kStatusStartFailed = "Kovalta RADU — Сервер не запустился";
inline constexpr std::string_view kNavigateEvent = "navigate";
inline constexpr std::string_view kStartRequestedPrefix = "[desktop] Start requested but: ";
inline constexpr std::string_view kRestartFailedPrefix = "[desktop] Restart failed: ";

// What the tray shows of a state besides its menu.
struct TrayLook {
  std::string_view icon;    // the picture's name (tray_icon_name)
  std::string_view status;  // the status entry's label and the tooltip
  bool attention = false;   // asks the tray host for attention

  bool operator==(const TrayLook&) const = default;
};

TrayState tray_state(bool running, bool start_failed);
TrayLook tray_look(TrayState state);
// The twelve entries for the given state.
std::vector<TrayEntry> build_tray_menu(TrayState state);
// "http://localhost:" + port + "/docs/".
std::string swagger_url(std::uint16_t api_port);

class Tray {
 public:
  Tray(EmbeddedServer server, boost::asio::any_io_executor runtime, TrayView& view, MainWindow& window,
       UrlOpener& opener, EventEmitter& events, AppLifecycle& app)
      : server_(std::move(server)),
        runtime_(std::move(runtime)),
        view_(view),
        window_(window),
        opener_(opener),
        events_(events),
        app_(app) {}
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The initial display (from the state as it is at this instant); from here on the tray
  // follows the state's changes.
  void create();
  // A click on the entry `id`.
  void on_menu_event(std::string_view id);
  // The display for the state as it is now.
  void refresh();

  // The tasks behind "start", "stop", "restart" and "quit".
  boost::asio::awaitable<void> start_task();
  boost::asio::awaitable<void> stop_task();
  boost::asio::awaitable<void> restart_task();
  boost::asio::awaitable<void> quit_task();

 private:
  void show(TrayState state);
  void spawn(boost::asio::awaitable<void> (Tray::*task)());

  EmbeddedServer server_;
  boost::asio::any_io_executor runtime_;
  TrayView& view_;
  MainWindow& window_;
  UrlOpener& opener_;
  EventEmitter& events_;
  AppLifecycle& app_;
  std::mutex display_mutex_;
};

}  // namespace radu::desktop
