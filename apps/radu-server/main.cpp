// radu-server: the headless launcher. Loads the settings, starts the server, stops it in
// order on SIGINT/SIGTERM and reloads its settings on SIGHUP: in place where every change
// can be applied live (certificate files are read again by every such reload, for new
// handshakes), else by a restart (stop, 500 ms, start) that the log explains
// (server/launch.hpp); a restart whose new settings cannot start starts again on the
// previous ones. A second SIGINT or SIGTERM while the stop runs ends the process at once.
//
// The server runs only on its file's settings: when the first load fails (a file that
// cannot be read, parsed or validated, a key it does not know, an environment override
// that cannot be read, or a missing file that cannot be created), the reason goes to
// standard error and the process ends with status 1, nothing bound. A SIGHUP reload that
// fails logs the reason and changes nothing. The log output (`logging.level` unless
// RADU_LOG is set, `logging.format`) follows the first load and every reload. A start on a
// PostgreSQL database that another server holds waits as its standby; SIGINT or SIGTERM end
// that wait with status 0.
//
// With --first-start-password it starts nothing: it gives the settings file a first
// administrator password where a first start needs one, prints it once with the login
// command, and exits (server/first_start_password.hpp); the quick start runs it before
// the server.
//
// With --copy-database-to it starts nothing either: it copies the SQLite database the
// settings name into an empty PostgreSQL database and exits (server/copy_command.hpp).
//
//   radu-server [--first-start-password | --copy-database-to URL] [--config PATH]

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/active_standby.hpp"
#include "server/copy_command.hpp"
#include "server/first_start_password.hpp"
#include "server/launch.hpp"
#include "server/server.hpp"
#include "shared/log/log.hpp"

namespace asio = boost::asio;
using radu::server::kLaunchLogTarget;

namespace {

constexpr std::string_view kUsage =
    "usage: radu-server [--first-start-password | --copy-database-to URL] [--config PATH]\n";
constexpr auto kRestartPause = std::chrono::milliseconds(500);

struct Options {
  std::filesystem::path config_path;
  bool first_start_password = false;  // prepare the settings file's password and exit
  std::optional<std::string> copy_to;  // copy the SQLite database to this PostgreSQL URL and exit
};

std::optional<Options> parse_args(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--config" && i + 1 < argc) {
      options.config_path = argv[++i];
    } else if (arg.starts_with("--config=")) {
      options.config_path = std::string(arg.substr(9));
    } else if (arg == "--first-start-password") {
      options.first_start_password = true;
    } else if (arg == "--copy-database-to" && i + 1 < argc) {
      options.copy_to = argv[++i];
    } else if (arg.starts_with("--copy-database-to=")) {
      options.copy_to = std::string(arg.substr(19));
    } else {
      return std::nullopt;
    }
  }
  if (options.first_start_password && options.copy_to) return std::nullopt;
  if (options.config_path.empty()) options.config_path = radu::config::AppConfig::default_path();
  return options;
}

// Starts a run. A start that waits as the standby of a PostgreSQL database ends its wait
// on SIGINT or SIGTERM (a set of its own sees the signal; the caller's set still gets it).
asio::awaitable<std::expected<radu::server::ServerHandle, radu::server::StartupError>> start(
    const std::filesystem::path& path, const radu::config::AppConfig& current) {
  radu::config::AppConfig run_config = current;
  radu::server::resolve_sqlite_path(run_config, path);
  auto executor = co_await asio::this_coro::executor;
  auto stop = std::make_shared<radu::server::StandbyStop>();
  auto stop_signals = std::make_shared<asio::signal_set>(executor, SIGINT, SIGTERM);
  stop_signals->async_wait([stop, stop_signals](const boost::system::error_code& ec, int) {
    if (!ec) stop->request();
  });
  auto started = co_await radu::server::start_server(std::move(run_config), true, true, stop);
  stop_signals->cancel();
  co_return started;
}

// The log output is the launcher's: a reload gives it the new level and format (a RADU_LOG
// filter still wins), in place or by a restart.
void use_log_output(const radu::config::AppConfig& settings) {
  radu::log::reconfigure(radu::server::log_output_options(settings, radu::config::process_environment()));
}

void add_log_applier(radu::server::ServerHandle& handle) {
  handle.settings_appliers().add({"log output", {"logging"}, use_log_output});
}

asio::awaitable<int> run(const Options& options, radu::config::AppConfig current) {
  auto executor = co_await asio::this_coro::executor;
  asio::signal_set signals(executor, SIGINT, SIGTERM, SIGHUP);

  auto started = co_await start(options.config_path, current);
  if (started) add_log_applier(*started);
  for (;;) {
    if (!started && started.error().kind == radu::server::StartupErrorKind::StandbyStopped) {
      radu::log::info(kLaunchLogTarget, started.error().text);
      co_return 0;
    }
    if (!started) {
      std::cerr << "Failed to start server: " << started.error().text << std::endl;
      co_return 1;
    }
    const int signo = co_await signals.async_wait(asio::use_awaitable);
    if (signo != SIGHUP) {
      asio::co_spawn(executor, radu::server::end_on_second_signal(signals, kLaunchLogTarget), asio::detached);
      co_await std::move(*started).shutdown();
      signals.cancel();
      co_return 0;
    }
    radu::log::mark(kLaunchLogTarget, "SIGHUP received: reloading the settings");
    auto reload = radu::server::reload_settings(*started, options.config_path);
    // What runs now, for a restart that has to fall back to it.
    if (reload.outcome == radu::server::ReloadOutcome::applied) current = std::move(reload.settings);
    if (reload.outcome != radu::server::ReloadOutcome::restart) continue;
    radu::log::mark(kLaunchLogTarget, "Restarting the server");
    co_await std::move(*started).shutdown();
    asio::steady_timer pause(executor, kRestartPause);
    co_await pause.async_wait(asio::use_awaitable);
    radu::config::AppConfig previous = std::exchange(current, std::move(reload.settings));
    use_log_output(current);
    started = co_await start(options.config_path, current);
    if (!started) {
      // The new settings cannot run (an address that cannot be bound, a database that does
      // not open): the ones that served until the signal serve again.
      radu::log::error(kLaunchLogTarget, std::string(radu::server::kRestartRefusedPrefix) + started.error().text);
      current = std::move(previous);
      use_log_output(current);
      started = co_await start(options.config_path, current);
    }
    if (started) add_log_applier(*started);
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_args(argc, argv);
  if (!options) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  if (options->first_start_password) {
    return radu::server::run_first_start_password(options->config_path, radu::config::process_environment(), std::cout,
                                                  std::cerr);
  }
  // The settings come first: they choose the log output, which is installed once for the
  // process (a reload reconfigures it).
  auto loaded = radu::config::AppConfig::load(options->config_path);
  if (!loaded) {
    std::cerr << radu::server::kSettingsRefusedPrefix << loaded.error().message << std::endl;
    return 1;
  }
  if (options->copy_to) {
    radu::server::resolve_sqlite_path(*loaded, options->config_path);
    return radu::server::run_copy_database(*loaded, *options->copy_to, radu::config::process_environment(), std::cout,
                                           std::cerr);
  }
  radu::log::install(radu::server::log_output_options(*loaded, radu::config::process_environment()));
  radu::log::mark(kLaunchLogTarget, std::string(radu::server::kSettingsLoadedPrefix) + options->config_path.string());

  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  asio::io_context ioc(static_cast<int>(threads));
  int exit_code = 1;
  asio::co_spawn(ioc, run(*options, std::move(*loaded)), [&](std::exception_ptr error, int code) {
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        std::cerr << "fatal: " << e.what() << std::endl;
      }
      exit_code = 1;
    } else {
      exit_code = code;
    }
    ioc.stop();
  });
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&ioc] { ioc.run(); });
  ioc.run();
  for (auto& t : pool) t.join();
  radu::log::flush();
  return exit_code;
}
