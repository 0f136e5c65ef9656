#include "desktop/core/embedded_server.hpp"

#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include "desktop/core/log_targets.hpp"
#include "desktop/core/text.hpp"
#include "server/launch.hpp"
#include "shared/async/async_mutex.hpp"
#include "shared/json/write.hpp"
#include "shared/log/log.hpp"

namespace radu::desktop {

namespace asio = boost::asio;

struct EmbeddedServer::State {
  std::filesystem::path config_path;  // never changes
  EmbeddedServerOptions options;
  async::AsyncMutex mutex;
  // Guarded by `mutex`:
  config::AppConfig config;
  std::unique_ptr<RunningServer> handle;
  // The administrator password this process wrote into the settings file, until a start
  // succeeds; and whether a failed start made the first administrator with it already.
  std::optional<std::string> generated_password;
  bool admin_made_with_generated = false;
  // The API port of `config`, readable without the mutex.
  std::atomic<std::uint16_t> api_port{8080};
  // Whether `handle` holds a run, readable without the mutex; written under it.
  std::atomic<bool> running{false};
  // Starts and restarts asked for and not ended (waiting for the mutex included).
  std::atomic<int> starting{0};

  // Read and written without the state's mutex (short critical sections only):
  mutable std::mutex side_mutex;
  std::string start_error;
  std::optional<FirstLaunchNotice> notice;
  ServerEventSink sink;

  void send(std::string_view event, const std::string& payload) {
    ServerEventSink copy;
    {
      std::lock_guard lock(side_mutex);
      copy = sink;
    }
    if (copy) copy(event, payload);
  }

  // Held while the listener runs, so that replacing it waits for a call in progress.
  std::mutex listener_mutex;
  ServerStateListener listener;

  // Called with the state's mutex held, right after `handle` changed.
  void changed(bool now_running) {
    running.store(now_running);
    std::lock_guard lock(listener_mutex);
    if (listener) listener(now_running);
  }

  void hold(config::AppConfig next) {
    config = std::move(next);
    api_port.store(config.server.api_port);
  }
};

namespace {

// Counts one start or restart as under way for its whole length.
class StartingMark {
 public:
  explicit StartingMark(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
  ~StartingMark() { count_.fetch_sub(1); }
  StartingMark(const StartingMark&) = delete;
  StartingMark& operator=(const StartingMark&) = delete;

 private:
  std::atomic<int>& count_;
};

std::expected<config::AppConfig, config::ConfigError> load(const EmbeddedServer::State& s) {
  std::ostringstream warnings;  // the JWT warning: the desktop makes a secret instead
  return config::AppConfig::load(s.config_path, s.options.env, warnings);
}

void resolve_sqlite(EmbeddedServer::State& s) {
  if (s.config.database.driver != config::DbType::sqlite) return;
  std::string& path = s.config.database.sqlite.path;
  auto resolved = resolve_relative_path(path_text(s.config_path), path, s.options.path_style);
  if (!resolved) return;
  path = utf8_lossy(*resolved);
  log::info(kLogTargetServer, std::string(kPathResolvedPrefix) + path);
}

}  // namespace

std::string ServerStatus::to_json() const {
  std::string out = "{\"running\":";
  out += running ? "true" : "false";
  out += ",\"api_port\":" + std::to_string(api_port);
  out += ",\"ws_port\":" + std::to_string(ws_port);
  out += ",\"config_path\":";
  json::write_string(config_path, out);
  out += ",\"start_error\":";
  if (start_error.empty()) {
    out += "null";
  } else {
    json::write_string(start_error, out);
  }
  out += ",\"starting\":";
  out += starting ? "true" : "false";
  out += "}";
  return out;
}

std::string FirstLaunchNotice::to_json() const {
  std::string out = "{\"username\":";
  json::write_string(username, out);
  out += ",\"password\":";
  json::write_string(password, out);
  out += ",\"config_path\":";
  json::write_string(config_path, out);
  out += "}";
  return out;
}

EmbeddedServer EmbeddedServer::create(std::filesystem::path config_path, EmbeddedServerOptions options) {
  if (!options.runner) options.runner = make_server_runner();
  if (!options.timers) options.timers = &async::steady_timers();
  if (!options.env) options.env = config::process_environment();
  if (!options.make_secret) options.make_secret = random_secret;
  if (!options.make_password) options.make_password = random_admin_password;
  auto state = std::make_shared<State>();
  state->config_path = std::move(config_path);
  state->options = std::move(options);
  auto loaded = load(*state);
  state->hold(loaded ? std::move(*loaded) : config::AppConfig::defaults());
  return EmbeddedServer(std::move(state));
}

EmbeddedServer EmbeddedServer::create_default(EmbeddedServerOptions options) {
  return create(config::AppConfig::default_path(), std::move(options));
}

const std::filesystem::path& EmbeddedServer::config_path() const { return state_->config_path; }

asio::awaitable<std::expected<void, std::string>> EmbeddedServer::start() {
  auto s = state_;
  StartingMark mark(s->starting);
  auto guard = co_await s->mutex.lock();
  if (s->handle) co_return std::unexpected(std::string(kAlreadyRunningText));
  log::info(kLogTargetServer, kStartingLine);

  // Told to the page once the mutex is free again.
  const auto refuse = [&](std::string text) -> std::expected<void, std::string> {
    {
      std::lock_guard lock(s->side_mutex);
      s->start_error = text;
    }
    s->changed(false);  // the listener shows the failure
    guard.unlock();
    std::string payload;
    json::write_string(text, payload);
    s->send(kStartFailedEvent, payload);
    return std::unexpected(std::move(text));
  };

  auto loaded = load(*s);
  if (loaded && loaded->admin.password.empty()) {
    if (auto made = ensure_admin_password(s->config_path, s->options)) {
      s->generated_password = std::move(made);
      loaded = load(*s);
    }
  }
  if (!loaded) {
    // Refused rather than run on settings the operator did not write.
    // The page is told what the headless launcher says on standard error.
    log::warn(kLogTargetServer, std::string(kReloadFailedPrefix) + loaded.error().message);
    co_return refuse(std::string(server::kSettingsRefusedPrefix) + loaded.error().message);
  }
  s->hold(std::move(*loaded));
  ensure_jwt_secret(s->config, s->config_path, s->options);
  resolve_sqlite(*s);

  config::AppConfig run_config = s->config;
  admit_origin(run_config.cors.allowed_origins, kWindowOrigin);
  auto started = co_await s->options.runner->start(std::move(run_config));
  if (!started) {
    if (started.error().created_first_admin && s->generated_password &&
        s->config.admin.password == *s->generated_password)
      s->admin_made_with_generated = true;
    co_return refuse(std::string(kStartFailedPrefix) + started.error().text);
  }
  log::info(kLogTargetServer, "[desktop] Server started (API :" + std::to_string((*started)->api_port()) +
                                  ", WS :" + std::to_string((*started)->ws_port()) + ")");
  // The generated password signs in only when a start-up made the account with it: this
  // one, or a failed one before it in this process.
  const bool made = (*started)->created_first_admin() || s->admin_made_with_generated;
  const bool first_launch = s->generated_password && made && s->config.admin.password == *s->generated_password;
  std::optional<FirstLaunchNotice> notice;
  if (first_launch) {
    notice = FirstLaunchNotice{s->config.admin.username, *s->generated_password, path_text(s->config_path)};
  }
  s->generated_password.reset();
  s->admin_made_with_generated = false;
  s->handle = std::move(*started);
  s->changed(true);
  {
    std::lock_guard lock(s->side_mutex);
    s->start_error.clear();
    if (notice) s->notice = std::move(notice);
  }
  guard.unlock();
  if (first_launch) s->send(kFirstLaunchEvent, "null");
  co_return std::expected<void, std::string>{};
}

void EmbeddedServer::set_event_sink(ServerEventSink sink) {
  std::lock_guard lock(state_->side_mutex);
  state_->sink = std::move(sink);
}

void EmbeddedServer::set_state_listener(ServerStateListener listener) {
  std::lock_guard lock(state_->listener_mutex);
  state_->listener = std::move(listener);
}

std::optional<FirstLaunchNotice> EmbeddedServer::first_launch_notice() const {
  std::lock_guard lock(state_->side_mutex);
  return state_->notice;
}

bool EmbeddedServer::signed_in_with(std::string_view username, std::string_view password) const {
  std::lock_guard lock(state_->side_mutex);
  if (!state_->notice || state_->notice->username != username || state_->notice->password != password) return false;
  state_->notice.reset();
  return true;
}

asio::awaitable<void> EmbeddedServer::stop() {
  auto s = state_;
  auto guard = co_await s->mutex.lock();
  auto handle = std::move(s->handle);
  if (!handle) co_return;
  log::info(kLogTargetServer, kStoppingLine);
  co_await handle->shutdown();
  handle.reset();
  log::info(kLogTargetServer, kStoppedLine);
  s->changed(false);
}

asio::awaitable<std::expected<void, std::string>> EmbeddedServer::restart() {
  EmbeddedServer self = *this;  // the caller's handle may go before the pause ends
  StartingMark mark(self.state_->starting);
  co_await self.stop();
  co_await self.state_->options.timers->sleep_for(kRestartPause);
  co_return co_await self.start();
}

asio::awaitable<std::expected<void, std::string>> EmbeddedServer::save_config(config::AppConfig incoming) {
  auto s = state_;
  auto guard = co_await s->mutex.lock();
  restore_secrets(incoming, s->config);
  auto stored = merge_page_changes(incoming, s->config, s->config_path, s->options.env);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // Validated as the next start will load it: the stored record with the overrides.
  config::AppConfig effective = *stored;
  if (auto applied = effective.apply_env_overrides(s->options.env); !applied) {
    co_return std::unexpected(std::move(applied.error().message));
  }
  std::ostringstream warnings;
  if (auto valid = effective.validate(warnings); !valid) {
    co_return std::unexpected(std::move(valid.error().message));
  }
  if (auto saved = stored->save(s->config_path); !saved) {
    co_return std::unexpected(std::move(saved.error().message));
  }
  log::info(kLogTargetServer, std::string(kConfigSavedPrefix) + path_text(s->config_path));
  s->hold(std::move(effective));
  co_return std::expected<void, std::string>{};
}

asio::awaitable<config::AppConfig> EmbeddedServer::page_config() {
  auto s = state_;
  config::AppConfig copy;
  {
    auto guard = co_await s->mutex.lock();
    copy = s->config;
  }
  co_return mask_secrets(std::move(copy));
}

ServerStatus EmbeddedServer::status() const {
  ServerStatus status;
  if (auto guard = state_->mutex.try_lock()) status.running = state_->handle != nullptr;
  status.api_port = api_port_now();
  if (auto guard = state_->mutex.try_lock()) {
    status.ws_port = state_->config.server.ws_port;
  } else {
    status.ws_port = kBusyWsPort;
  }
  status.config_path = path_text(state_->config_path);
  {
    std::lock_guard lock(state_->side_mutex);
    status.start_error = state_->start_error;
  }
  status.starting = state_->starting.load() > 0;
  return status;
}

bool EmbeddedServer::running_now() const {
  auto guard = state_->mutex.try_lock();
  return guard && state_->handle != nullptr;
}

bool EmbeddedServer::running() const { return state_->running.load(); }

std::uint16_t EmbeddedServer::api_port_now() const {
  if (auto guard = state_->mutex.try_lock()) return state_->config.server.api_port;
  return state_->api_port.load();
}

asio::awaitable<void> auto_start_server(EmbeddedServer server) {
  auto started = co_await server.start();
  if (!started) log::error(kLogTarget, std::string(kAutoStartFailedPrefix) + started.error());
}

}  // namespace radu::desktop
