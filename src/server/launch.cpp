/*
 * Carries out the steps around a server run: reading settings, deriving the log output from them,
 * reloading them into a live run and ending the process early. A reload goes through load, path
 * resolution and a plan made by the running handle, and only then applies in place or asks the
 * caller for a restart. Until the plan is known to be in place, the running server is left
 * untouched, so each refusal can simply return the current settings.
 */
#include "server/launch.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <csignal>
#include <cstdlib>

#include "interfaces/net/tls.hpp"
#include "shared/log/log.hpp"

namespace radu::server {

std::expected<config::AppConfig, config::ConfigError> load_settings(const std::filesystem::path& path) {
  auto loaded = config::AppConfig::load(path);
  if (loaded) log::info(kLaunchLogTarget, std::string(kSettingsLoadedPrefix) + path.string());
  return loaded;
}

log::OutputOptions log_output_options(const config::AppConfig& config, const config::EnvLookup& env) {
  // Lowers ASCII letters only, independent of the locale: "JSON" becomes "json".
  const auto lower = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  log::OutputOptions options;
  auto filter = env(log::kFilterEnvVar.data());
  // The environment's filter is taken with its letter case unchanged; only the configured level is
  // lowered.
  options.filter = filter && !filter->empty() ? std::move(*filter) : lower(config.logging.level);
  options.format = lower(config.logging.format) == "json" ? log::Format::json : log::Format::text;
  return options;
}

Reload reload_settings(ServerHandle& handle, const std::filesystem::path& path) {
  auto loaded = load_settings(path);
  if (!loaded) {
    log::warn(kLaunchLogTarget, std::string(kSettingsKeptPrefix) + loaded.error().message);
    return Reload{ReloadOutcome::kept, handle.config()};
  }
  // The working copy gets the resolved path, while `loaded` stays as read for the returned record.
  // Without the resolution, a relative path would differ from a resolved one in the running record
  // and look like a database change.
  config::AppConfig next = *loaded;
  resolve_sqlite_path(next, path);
  const ReloadPlan plan = handle.plan_reload(next);
  if (!plan.in_place()) {
    if (next.tls.ws || next.tls.api) {
      // A trial load whose contexts are thrown away; only its error matters, and it must come
      // before the caller gives up the working run.
      if (auto usable = net::TlsContexts::load(next.tls); !usable) {
        log::warn(kLaunchLogTarget, std::string(kSettingsKeptPrefix) + usable.error());
        return Reload{ReloadOutcome::kept, handle.config()};
      }
    }
    log::mark(kLaunchLogTarget, std::string(kReloadRestartPrefix) + joined_keys(plan.restart));
    return Reload{ReloadOutcome::restart, std::move(*loaded)};
  }
  const std::string changed = joined_keys(plan.changed);
  handle.apply_in_place(std::move(next), plan);
  log::mark(kLaunchLogTarget,
            plan.changed.empty() ? std::string(kReloadUnchangedText) : std::string(kReloadedInPlacePrefix) + changed);
  return Reload{ReloadOutcome::applied, std::move(*loaded)};
}

void resolve_sqlite_path(config::AppConfig& config, const std::filesystem::path& settings_file) {
  const std::filesystem::path db_path(config.database.sqlite.path);
  // An empty path is left empty; joined, it would name the settings folder itself.
  if (db_path.empty() || db_path.is_absolute()) return;
  // With settings in /etc/radu/app.toml, "../data/radu.db" becomes "/etc/data/radu.db". A settings
  // path without a folder part leaves the database path relative.
  config.database.sqlite.path = (settings_file.parent_path() / db_path).lexically_normal().string();
}

void end_process_now(int status) {
  // `_Exit` runs no destructors or exit handlers, so lines still buffered would be lost without
  // this flush.
  log::flush();
  std::_Exit(status);
}

boost::asio::awaitable<void> end_on_second_signal(boost::asio::signal_set& signals, std::string_view log_target,
                                                  std::function<void(int)> end) {
  namespace asio = boost::asio;
  const std::string target(log_target);  // the caller's text may not outlive the wait
  for (;;) {
    auto [ec, signo] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    // Each wait delivers one signal, so passing one over means going round to wait again.
    if (signo != SIGINT && signo != SIGTERM) continue;
    log::warn(target,
              std::string(signo == SIGINT ? "SIGINT" : "SIGTERM") + " received again while stopping: ending at once");
    // SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    end(status_after_signal(signo));
    // Reached only with an `end` that returns; the default one does not.
    co_return;
  }
}

}  // namespace radu::server
