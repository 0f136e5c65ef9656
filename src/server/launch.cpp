#include "server/launch.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <csignal>
#include <cstdlib>

#include "shared/log/log.hpp"

namespace radu::server {

std::expected<config::AppConfig, config::ConfigError> load_settings(const std::filesystem::path& path) {
  auto loaded = config::AppConfig::load(path);
  if (loaded) log::info(kLaunchLogTarget, std::string(kSettingsLoadedPrefix) + path.string());
  return loaded;
}

config::AppConfig load_settings_or(const std::filesystem::path& path, const config::AppConfig& fallback) {
  auto loaded = load_settings(path);
  if (!loaded) {
    log::warn(kLaunchLogTarget, std::string(kSettingsKeptPrefix) + loaded.error().message);
    return fallback;
  }
  return std::move(*loaded);
}

log::OutputOptions log_output_options(const config::AppConfig& config, const config::EnvLookup& env) {
  const auto lower = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  log::OutputOptions options;
  auto filter = env(log::kFilterEnvVar.data());
  options.filter = filter && !filter->empty() ? std::move(*filter) : lower(config.logging.level);
  options.format = lower(config.logging.format) == "json" ? log::Format::json : log::Format::text;
  return options;
}

void resolve_sqlite_path(config::AppConfig& config, const std::filesystem::path& settings_file) {
  const std::filesystem::path db_path(config.database.sqlite.path);
  if (db_path.empty() || db_path.is_absolute()) return;
  config.database.sqlite.path = (settings_file.parent_path() / db_path).lexically_normal().string();
}

void end_process_now(int status) {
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
    if (signo != SIGINT && signo != SIGTERM) continue;
    log::warn(target,
              std::string(signo == SIGINT ? "SIGINT" : "SIGTERM") + " received again while stopping: ending at once");
    end(status_after_signal(signo));
    co_return;
  }
}

bool only_certificates_renewed(const config::AppConfig& before, const config::AppConfig& after) {
  if (!before.tls.ws && !before.tls.api) return false;
  config::AppConfig same_files = after;
  same_files.tls.cert_file = before.tls.cert_file;
  same_files.tls.key_file = before.tls.key_file;
  same_files.tls.client_ca_file = before.tls.client_ca_file;
  return same_files == before;
}

}  // namespace radu::server
