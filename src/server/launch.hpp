#pragma once
// What a front door (the headless launcher, the desktop shell) does around a server run:
// load the settings file (a reload keeping the running record on failure), resolve a
// relative SQLite path against the settings file's folder, and end the process at once on
// a second stop signal.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/signal_set.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "config/app_config.hpp"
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

// A reload of a server that runs: loads `path`; on any failure logs WARN
// kSettingsKeptPrefix with the reason and returns `fallback`, the running settings.
config::AppConfig load_settings_or(const std::filesystem::path& path, const config::AppConfig& fallback);

// Whether a reload from `before` to `after` only renews certificates: a listener speaks
// TLS and nothing differs but the three file paths of `tls` (the files' contents may have
// changed too). Such a reload loads the files for new handshakes and keeps the run.
[[nodiscard]] bool only_certificates_renewed(const config::AppConfig& before, const config::AppConfig& after);

// The process-wide log output the settings ask for: `logging.format`, and `logging.level`
// as the filter unless RADU_LOG is set and not empty (a RADU_LOG filter wins). `config` is
// a validated record (its overrides applied): level and format are one of their names in
// any letter case.
log::OutputOptions log_output_options(const config::AppConfig& config, const config::EnvLookup& env);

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
