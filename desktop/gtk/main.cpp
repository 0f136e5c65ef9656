// radu-desktop: the desktop program. The embedded server, its tray icon and menu, and the
// main window showing the embedded web front end (GTK 3, WebKitGTK 4.1, Ayatana
// AppIndicator). `radu-server` is the headless launcher of the same server.
//
// Threads: the GTK main loop owns the main thread (window, web view, tray, the page's calls
// and the non-waiting commands); a multi-threaded Asio runtime runs the embedded server,
// the asynchronous commands and the tray's tasks. Calls from the runtime into GTK are
// handed to the main loop (`on_main_thread`). The toolkit's side of each interface the
// core asks for has a file of its own: main_window, tray_view, url_opener, page_events,
// app_lifecycle.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/core/app_context.hpp"
#include "desktop/core/bridge.hpp"
#include "desktop/core/embedded_server.hpp"
#include "desktop/core/icon_files.hpp"
#include "desktop/core/log_targets.hpp"
#include "desktop/core/text.hpp"
#include "desktop/core/tray.hpp"
#include "desktop/core/updater.hpp"
#include "desktop/gtk/app_lifecycle.hpp"
#include "desktop/gtk/main_thread.hpp"
#include "desktop/gtk/main_window.hpp"
#include "desktop/gtk/page_events.hpp"
#include "desktop/gtk/tray_view.hpp"
#include "desktop/gtk/url_opener.hpp"
#include "server/launch.hpp"
#include "shared/json/write.hpp"
#include "shared/log/log.hpp"

namespace asio = boost::asio;
using namespace radu::desktop;

namespace {

constexpr std::string_view kStartedLine = "[desktop] Kovalta ZEVA Rozivid started";
constexpr std::string_view kConfigLinePrefix = "[desktop] Config: ";
constexpr std::string_view kNoDisplayText =
    "radu-desktop needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
    "To run the server without a desktop, use the headless launcher: radu-server\n";
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr std::string_view kSighupLine = "[desktop] SIGHUP received: restarting the embedded server";
constexpr std::string_view kSigtermLine = "[desktop] SIGTERM received: stopping";
constexpr std::string_view kSigintLine = "[desktop] SIGINT received: stopping";
constexpr std::string_view kRestartFailedPrefix = "[desktop] Restart failed: ";

// The application context, built on a thread with an 8 MiB stack.
AppContext build_context_on_big_stack() {
  struct Job {
    std::optional<AppContext> context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        static_cast<Job*>(data)->context.emplace(build_app_context(embedded_asset_set()));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(1);
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fputs("the application context failed while it was being created\n", stderr);
    std::exit(101);
  }
  return std::move(*job.context);
}

std::filesystem::path program_file() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

// SIGINT and SIGTERM stop the embedded server in order and end the program (a second one
// during the stop ends it at once); SIGHUP restarts the embedded server (stop, pause,
// reload, start), as the headless launcher does.
asio::awaitable<void> watch_signals(asio::signal_set& signals, EmbeddedServer server, AppLifecycle& app) {
  for (;;) {
    auto [ec, signo] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    if (signo == SIGHUP) {
      radu::log::info(kLogTarget, kSighupLine);
      if (auto restarted = co_await server.restart(); !restarted) {
        radu::log::error(kLogTarget, std::string(kRestartFailedPrefix) + restarted.error());
      }
      continue;
    }
    radu::log::info(kLogTarget, signo == SIGINT ? kSigintLine : kSigtermLine);
    // A stop that hangs does not need SIGKILL: the next SIGINT or SIGTERM ends the process.
    asio::co_spawn(co_await asio::this_coro::executor, radu::server::end_on_second_signal(signals, kLogTarget),
                   asio::detached);
    co_await server.stop();
    app.exit(0);
    co_return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) {
    std::fputs(kNoDisplayText.data(), stderr);
    return 1;
  }
  if (!radu::log::install()) return 1;
  // The program file as it was at start: an installed update replaces it (and
  // /proc/self/exe then names the deleted old file), and the restart runs the new one.
  const std::filesystem::path self_path = program_file();

  EmbeddedServer server = EmbeddedServer::create_default();

  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  asio::io_context runtime(static_cast<int>(threads));
  auto work = asio::make_work_guard(runtime);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back([&runtime] { runtime.run(); });
  const auto stop_runtime = [&] {
    work.reset();
    runtime.stop();
    for (auto& t : pool) t.join();
  };

  const AppContext context = build_context_on_big_stack();

  // The window's class is the desktop entry's StartupWMClass, so that menus and window
  // lists show the installed icon for it (set after the toolkit's start, which sets its
  // own from the program's name).
  g_set_prgname("radu-desktop");
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("error while running Kovalta ZEVA Rozivid: the display cannot be opened\n", stderr);
    stop_runtime();
    return 1;
  }
  gdk_set_program_class("radu-desktop");
  char* icon_dir = g_dir_make_tmp("radu-desktop-XXXXXX", nullptr);
  // The toolkit's side of the core's five interfaces (desktop/core/platform.hpp).
  gtk::GtkUrlOpener opener;
  gtk::GtkAppLifecycle app;
  gtk::GtkMainWindow window(context, opener);
  gtk::GtkPageEvents page_events(window);
  gtk::GtkTrayView tray_view(icon_dir ? icon_dir : "/tmp", window);

  UpdaterOptions update;
  update.endpoints = context.updater.endpoints;
  update.pubkey = context.updater.pubkey;
  update.current_version = context.version;
  update.install_path = self_path;
  auto updater = std::make_shared<const Updater>(std::move(update));
  const std::string page_key = make_page_key();
  Bridge bridge(context, server, runtime.get_executor(), updater, page_events, app, page_key);
  Tray tray(server, runtime.get_executor(), tray_view, window, opener, page_events, app);

  // The page hears of failed starts and of the first launch's notice; the notice is for
  // the operator's eyes, so the window, which starts hidden, comes forward for it.
  server.set_event_sink([&page_events, &window](std::string_view event, const std::string& payload) {
    page_events.emit(event, payload);
    if (event == kFirstLaunchEvent) gtk::on_main_thread([&window] { window.show_and_focus(); });
  });

  asio::signal_set signals(runtime, SIGINT, SIGTERM, SIGHUP);
  asio::co_spawn(runtime, watch_signals(signals, server, app), asio::detached);
  window.build(bridge, page_key);
  // The setup step: the auto-start first, then the tray, then the start-up lines.
  asio::co_spawn(runtime, auto_start_server(server), asio::detached);
  if (auto built = tray_view.build(tray); !built) {
    std::fprintf(stderr, "Failed to setup app: %s\n", built.error().c_str());
    asio::co_spawn(runtime, server.stop(), asio::use_future).get();
    stop_runtime();
    return 1;
  }
  radu::log::info(kLogTarget, kStartedLine);
  radu::log::info(kLogTarget, std::string(kConfigLinePrefix) + path_text(server.config_path()));

  gtk_main();

  // The loop ended (quit from the tray, or a restart after an update): whatever still
  // runs is stopped in order before the process ends.
  asio::co_spawn(runtime, server.stop(), asio::use_future).get();
  stop_runtime();
  if (icon_dir) {
    std::error_code ec;
    std::filesystem::remove_all(icon_dir, ec);
    g_free(icon_dir);
  }
  radu::log::flush();
  if (app.restart_requested()) {
    ::execv(self_path.c_str(), argv);
    std::fprintf(stderr, "restart failed: %s\n", std::strerror(errno));
    return 1;
  }
  return app.exit_code();
}
