#pragma once
// What a front door (the headless launcher, the desktop shell) does around a server run:
// load the settings file, reload it into a running server (server/reload.hpp), resolve a
// relative SQLite path against the settings file's folder, and end the process at once on
// a second stop signal.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/signal_set.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "config/app_config.hpp"
#include "server/server.hpp"
#include "shared/log/log.hpp"

namespace radu::server {

inline constexpr std::string_view kLaunchLogTarget = "kovalta_radu::launcher";

inline constexpr std::string_view kSettingsLoadedPrefix = "Settings loaded from ";
// The first words of a start refused for its settings (standard error, the desktop's start
// error), followed by the reason.
inline constexpr std::string_view kSettingsRefusedPrefix = "Settings not loaded, server not started: ";
inline constexpr std::string_view kSettingsKeptPrefix = "Settings not loaded, keeping the previous settings: ";

// Loads `path` (AppConfig::load); on success logs INFO kSettingsLoadedPrefix and the path.
std::expected<config::AppConfig, config::ConfigError> load_settings(const std::filesystem::path& path);

// The process-wide log output the settings ask for: `logging.format`, and `logging.level`
// as the filter unless RADU_LOG is set and not empty (a RADU_LOG filter wins). `config` is
// a validated record (its overrides applied): level and format are one of their names in
// any letter case.
log::OutputOptions log_output_options(const config::AppConfig& config, const config::EnvLookup& env);

// What a SIGHUP did to a running server.
enum class ReloadOutcome {
  kept,     // the file was refused: nothing changed, nothing dropped
  applied,  // applied in place (or nothing changed): connections and streams kept
  restart,  // a change needs a new run: the caller stops `handle` and starts on `settings`
};
struct Reload {
  ReloadOutcome outcome = ReloadOutcome::kept;
  config::AppConfig settings;  // the new record, as loaded (for a restart)
};

// A SIGHUP reload of the run `handle`: loads `path`; a refused file logs WARN
// kSettingsKeptPrefix and the reason and changes nothing. Otherwise the new record (its
// SQLite path resolved) is compared with the running one: when every change can be applied
// live it is (INFO kReloadedInPlacePrefix and the changed keys); else WARN
// kReloadRestartPrefix names the keys that need the restart, and nothing is applied. A
// restart onto certificate files that do not load is refused like a refused file (WARN
// kSettingsKeptPrefix and the reason, the run kept): a new run could not start on them.
Reload reload_settings(ServerHandle& handle, const std::filesystem::path& path);

// A relative `database.sqlite.path` becomes the same path under the folder of
// `settings_file`; an absolute one is kept.
void resolve_sqlite_path(config::AppConfig& config, const std::filesystem::path& settings_file);

// Ends the process without any further clean-up: the log is flushed, then `_Exit`.
[[noreturn]] void end_process_now(int status);

// The exit status of a process ended at once by `signo`: 128 + the signal number.
constexpr int status_after_signal(int signo) { return 128 + signo; }

// Watches `signals` while an orderly stop runs: the next SIGINT or SIGTERM logs WARN
// "<NAME> received again while stopping: ending at once" under `log_target` and calls
// `end` with `status_after_signal` (the process ends; the database is left as SQLite
// leaves it on any exit). SIGHUP is not a stop signal and is passed over. Ends quietly when
// the wait is cancelled (the signal set goes away with the runtime).
boost::asio::awaitable<void> end_on_second_signal(boost::asio::signal_set& signals, std::string_view log_target,
                                                  std::function<void(int)> end = end_process_now);

}  // namespace radu::server
