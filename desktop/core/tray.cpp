/*
 * Draws the server's state in the tray and turns menu clicks into server, window and browser
 * actions. Clicks that start or stop the server are spawned as coroutines on the runtime, and the
 * start, stop and restart tasks redraw when they finish. The server's state listener leads to the
 * same `refresh`, which reads the state afresh instead of using the value it is handed.
 */
#include "desktop/core/tray.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "desktop/core/log_targets.hpp"
#include "shared/log/log.hpp"

namespace radu::desktop {

namespace asio = boost::asio;

// A held run wins over a recorded start error.
TrayState tray_state(bool running, bool start_failed) {
  if (running) return TrayState::running;
  return start_failed ? TrayState::start_failed : TrayState::stopped;
}

TrayLook tray_look(TrayState state) {
  switch (state) {
    case TrayState::running: return {tray_icon_name(state), kStatusRunning, false};
    case TrayState::stopped: return {tray_icon_name(state), kStatusStopped, false};
    case TrayState::start_failed: return {tray_icon_name(state), kStatusStartFailed, true};
  }
  // Reached only for a value outside the enumerators; it is shown as stopped.
  return {tray_icon_name(TrayState::stopped), kStatusStopped, false};
}

std::vector<TrayEntry> build_tray_menu(TrayState state) {
  const bool running = state == TrayState::running;
  const auto item = [](std::string_view id, std::string_view label, bool enabled) {
    return TrayEntry{false, id, label, enabled};
  };
  const TrayEntry separator{true, {}, {}, false};
  return {
      item("status", tray_look(state).status, false),
      separator,
      item("start", "Запустить", !running),
      item("stop", "Остановить", running),
      item("restart", "Перезапустить", running),
      separator,
      item("dashboard", "Панель управления", true),
      item("settings", "Настройки", true),
      separator,
      item("open_swagger", "Swagger UI", running),
      separator,
      item("quit", "Выйти", true),
  };
}

std::string swagger_url(std::uint16_t api_port) { return "http://localhost:" + std::to_string(api_port) + "/docs/"; }

void Tray::show(TrayState state) {
  const TrayLook look = tray_look(state);
  view_.set_menu(build_tray_menu(state));
  view_.set_icon(look);
  view_.set_tooltip(look.status);
}

// The listener captures `this`, so it is removed before the members go away.
Tray::~Tray() { server_.set_state_listener(nullptr); }

void Tray::create() {
  // The listener is registered before the first draw, so a change between the two steps still
  // causes a redraw.
  server_.set_state_listener([this](bool) { refresh(); });
  refresh();
}

void Tray::refresh() {
  // The state is read inside the lock; read outside, an older state could be drawn over a newer
  // one.
  std::lock_guard lock(display_mutex_);
  show(tray_state(server_.running(), !server_.status().start_error.empty()));
}

// `detached` discards the outcome, so each task has to log its own failures.
void Tray::spawn(asio::awaitable<void> (Tray::*task)()) { asio::co_spawn(runtime_, (this->*task)(), asio::detached); }

void Tray::on_menu_event(std::string_view id) {
  if (id == "start") return spawn(&Tray::start_task);
  if (id == "stop") return spawn(&Tray::stop_task);
  if (id == "restart") return spawn(&Tray::restart_task);
  if (id == "quit") return spawn(&Tray::quit_task);
  if (id == "dashboard") {
    (void)window_.show_and_focus();
    return;
  }
  if (id == "settings") {
    // The payload is JSON, hence the inner quotes. Without a window nothing is emitted.
    if (window_.show_and_focus()) events_.emit(kNavigateEvent, "\"/settings\"");
    return;
  }
  if (id == "open_swagger") {
    // The port is read at the click, not when the menu was built.
    opener_.open(swagger_url(server_.api_port_now()));
    return;
  }
}

asio::awaitable<void> Tray::start_task() {
  auto started = co_await server_.start();
  if (!started) log::warn(kLogTargetTray, std::string(kStartRequestedPrefix) + started.error());
  refresh();
}

asio::awaitable<void> Tray::stop_task() {
  co_await server_.stop();
  refresh();
}

asio::awaitable<void> Tray::restart_task() {
  auto restarted = co_await server_.restart();
  if (!restarted) {
    log::error(kLogTargetTray, std::string(kRestartFailedPrefix) + restarted.error());
  }
  refresh();
}

asio::awaitable<void> Tray::quit_task() {
  // The stop is awaited first, because `exit` ends the event loop.
  co_await server_.stop();
  app_.exit(0);
}

}  // namespace radu::desktop
