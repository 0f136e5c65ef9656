#include "desktop/core/embedded_server.hpp"

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include "desktop/core/log_targets.hpp"
#include "desktop/core/text.hpp"
#include "infrastructure/crypto/random.hpp"
#include "server/first_start_password.hpp"
#include "server/launch.hpp"
#include "shared/async/async_mutex.hpp"
#include "shared/encoding/encoding.hpp"
#include "shared/json/parse.hpp"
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
  // succeeds.
  std::optional<std::string> generated_password;
  // The API port of `config`, readable without the mutex.
  std::atomic<std::uint16_t> api_port{8080};
  // Whether `handle` holds a run, readable without the mutex; written under it.
  std::atomic<bool> running{false};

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

std::expected<config::AppConfig, config::ConfigError> load(const EmbeddedServer::State& s) {
  std::ostringstream warnings;  // the JWT warning: the desktop makes a secret instead
  return config::AppConfig::load(s.config_path, s.options.env, warnings);
}

// Writes `secret` as the file's JWT secret, leaving every other setting of the file as the
// file has it (environment overrides are not written). Fails when the file cannot be read,
// already holds a secret of its own, or cannot be written.
std::expected<void, std::string> persist_secret(const std::filesystem::path& path, const std::string& secret) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("Cannot read " + path_text(path));
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto file = config::AppConfig::from_toml(text);
  if (!file) return std::unexpected(file.error().message);
  if (!file->security.jwt_secret.empty()) {
    return std::unexpected(std::string("the settings file holds a secret of its own"));
  }
  file->security.jwt_secret = secret;
  if (auto saved = file->save(path); !saved) return std::unexpected(std::move(saved.error().message));
  return {};
}

// A start without a configured JWT secret: make one and keep it in the settings file, so
// that sign-ins survive restarts.
void ensure_jwt_secret(EmbeddedServer::State& s) {
  if (!s.config.security.jwt_secret.empty()) return;
  auto made = s.options.make_secret();
  if (!made) {
    log::warn(kLogTargetServer, std::string(kSecretNotSavedPrefix) + made.error());
    return;  // the server start-up makes a secret for the run
  }
  if (auto saved = persist_secret(s.config_path, *made); !saved) {
    log::warn(kLogTargetServer, std::string(kSecretNotSavedPrefix) + saved.error());
  } else {
    log::info(kLogTargetServer, std::string(kSecretGeneratedPrefix) + path_text(s.config_path));
  }
  s.config.security.jwt_secret = std::move(*made);
}

// A start whose settings load but configure no administrator password (neither the file
// nor "OCPP_ADMIN_PASSWORD"): make one and write it into the settings file (the first
// start's one path, server/first_start_password.hpp), so that a first start can create
// the first administrator. True when the password was written; the password itself is
// never logged.
bool ensure_admin_password(EmbeddedServer::State& s) {
  server::FirstStartOptions options;
  options.env = s.options.env;
  options.make_password = s.options.make_password;
  auto prepared = server::prepare_first_start_password(s.config_path, std::move(options));
  switch (prepared.outcome) {
    case server::FirstStartOutcome::written:
      log::info(kLogTargetServer, std::string(kAdminPasswordGeneratedPrefix) + path_text(s.config_path));
      s.generated_password = std::move(prepared.password);
      return true;
    case server::FirstStartOutcome::not_written:
      log::warn(kLogTargetServer, std::string(kAdminPasswordNotSavedPrefix) + prepared.error);
      return false;
    case server::FirstStartOutcome::not_editable:
      log::warn(kLogTargetServer, std::string(kAdminPasswordNotSavedPrefix) + std::string(kAdminPasswordFormText));
      return false;
    default: return false;
  }
}

// The settings file's own record, without the environment's overrides; nullopt when the
// file is missing or cannot be read.
std::optional<config::AppConfig> file_record(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto file = config::AppConfig::from_toml(text);
  if (!file) return std::nullopt;
  return std::move(*file);
}

// Copies into `file` every member where the page's record differs from the record the
// page was shown; objects are compared member by member, every other value as a whole.
void take_changes(const json::Value& page, const json::Value& shown, json::Value& file) {
  const json::Object* page_object = page.if_object();
  const json::Object* shown_object = shown.if_object();
  json::Object* file_object = file.if_object();
  if (page_object && shown_object && file_object) {
    for (const auto& member : *page_object) {
      const json::Value* was = shown_object->find(member.key);
      json::Value* stored = file_object->find(member.key);
      if (was && stored) {
        take_changes(member.value, *was, *stored);
      } else if (!was || member.value != *was) {
        file_object->insert_or_assign(member.key, member.value);
      }
    }
    return;
  }
  if (page != shown) file = page;
}

// What a save writes: the file's own values with the page's changes to what it was shown
// (the held record, which carries the environment's overrides, a generated secret and the
// resolved SQLite path). A value the page left as shown is written as the file has it.
// When the file cannot be read, the held record stands in for it, with every member that
// the environment overrides put back to its default.
std::expected<config::AppConfig, std::string> merge_page_changes(const config::AppConfig& page,
                                                                 const config::AppConfig& shown,
                                                                 const std::filesystem::path& path,
                                                                 const config::EnvLookup& env) {
  const auto parse = [](const config::AppConfig& c) { return json::parse(c.to_json()); };
  auto page_json = parse(page);
  auto shown_json = parse(shown);
  auto file = file_record(path);
  auto file_json = parse(file ? *file : shown);
  if (!page_json || !shown_json || !file_json) {
    return std::unexpected(std::string("the settings could not be merged"));
  }
  if (!file) {
    config::AppConfig overridden = config::AppConfig::defaults();
    if (auto applied = overridden.apply_env_overrides(env); !applied) return std::unexpected(applied.error().message);
    auto defaults_json = parse(config::AppConfig::defaults());
    auto overridden_json = parse(overridden);
    if (!defaults_json || !overridden_json) {
      return std::unexpected(std::string("the settings could not be merged"));
    }
    take_changes(*defaults_json, *overridden_json, *file_json);
  }
  take_changes(*page_json, *shown_json, *file_json);
  auto merged = config::AppConfig::from_json(std::move(*file_json));
  if (!merged) return std::unexpected(std::move(merged.error().message));
  return std::move(*merged);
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

std::expected<std::string, std::string> random_secret() {
  auto bytes = crypto::random_bytes(kSecretBytes);
  if (!bytes) return std::unexpected(bytes.error().text);
  return encoding::to_hex(*bytes);
}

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

void admit_origin(std::vector<std::string>& allowed_origins, std::string_view origin) {
  if (allowed_origins.empty()) return;  // any origin
  const auto trim = [](std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
  };
  for (const auto& entry : allowed_origins) {
    if (trim(entry) == "*" || entry == origin) return;
  }
  allowed_origins.emplace_back(origin);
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
  if (loaded && loaded->admin.password.empty() && ensure_admin_password(*s)) loaded = load(*s);
  if (!loaded) {
    // Refused rather than run on settings the operator did not write.
    // The page is told what the headless launcher says on standard error.
    log::warn(kLogTargetServer, std::string(kReloadFailedPrefix) + loaded.error().message);
    co_return refuse(std::string(server::kSettingsRefusedPrefix) + loaded.error().message);
  }
  s->hold(std::move(*loaded));
  ensure_jwt_secret(*s);
  resolve_sqlite(*s);

  config::AppConfig run_config = s->config;
  admit_origin(run_config.cors.allowed_origins, kWindowOrigin);
  auto started = co_await s->options.runner->start(std::move(run_config));
  if (!started) co_return refuse(std::string(kStartFailedPrefix) + started.error());
  log::info(kLogTargetServer, "[desktop] Server started (API :" + std::to_string((*started)->api_port()) +
                                  ", WS :" + std::to_string((*started)->ws_port()) + ")");
  // The generated password signs in only when this start-up made the account with it.
  const bool first_launch =
      s->generated_password && (*started)->created_first_admin() && s->config.admin.password == *s->generated_password;
  std::optional<FirstLaunchNotice> notice;
  if (first_launch) {
    notice = FirstLaunchNotice{s->config.admin.username, *s->generated_password, path_text(s->config_path)};
  }
  s->generated_password.reset();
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

std::optional<FirstLaunchNotice> EmbeddedServer::take_first_launch_notice() const {
  std::lock_guard lock(state_->side_mutex);
  return std::exchange(state_->notice, std::nullopt);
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

namespace {

template <typename F>
void for_each_secret(config::AppConfig& config, F&& f) {
  f(config.security.jwt_secret);
  f(config.admin.password);
  f(config.database.postgres.password);
}

}  // namespace

config::AppConfig mask_secrets(config::AppConfig config) {
  for_each_secret(config, [](std::string& secret) {
    if (!secret.empty()) secret = kSecretPlaceholder;
  });
  return config;
}

void restore_secrets(config::AppConfig& incoming, const config::AppConfig& held) {
  config::AppConfig copy = held;
  std::string* held_fields[] = {&copy.security.jwt_secret, &copy.admin.password, &copy.database.postgres.password};
  std::size_t i = 0;
  for_each_secret(incoming, [&](std::string& secret) {
    if (secret == kSecretPlaceholder) secret = *held_fields[i];
    ++i;
  });
}

}  // namespace radu::desktop
