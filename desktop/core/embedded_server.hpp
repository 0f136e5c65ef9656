// EmbeddedServer: the desktop's control of the server it embeds.
//
// One state per process, shared by cheap handles (copies share it). The state holds the
// settings file path (fixed at creation), the current settings and, while a server run is
// up, that run. One asynchronous, first-come-first-served mutex guards the settings and the
// run; start and stop hold it through the whole start-up and shutdown, a save while the file
// is written. A restart is a stop, a 500 ms pause without the mutex, and a start.
//
// Readers that must not wait (the status command) only try the mutex and fall back to
// fixed values while it is held (`status`, `running_now`, `api_port_now`). The tray reads
// `running`, which a start or stop changes only when it ends, and hears each change
// (`set_state_listener`).
//
// This file holds the lifecycle (start, stop, restart, save, the readers); the settings
// merge of a save and the page's masked record are in settings_merge.hpp, the secrets a
// start makes in generated_secrets.hpp.
//
// Deviations from the plain rules, by decision:
// - a start whose reload of the settings file fails logs the reason and is refused with it
//   ("Settings not loaded, server not started: " and the reason, as the headless launcher
//   says it);
// - a start without a configured JWT secret generates one and saves it in the settings file;
// - a start whose settings file and environment configure no administrator password
//   generates one and saves it in the settings file (only that key, by the first start's
//   path of server/first_start_password.hpp); once a start-up has created the first
//   administrator with it (the one that succeeds, or a failed one before it: a taken port
//   fails after the account is made), the page is told, and the notice is answered
//   (`first_launch_notice`) until a sign-in uses that user name and password
//   (`signed_in_with`); no log line ever carries it;
// - the run's CORS list always admits the window's own origin (`kAppOrigin`) when the
//   settings restrict it; the settings themselves keep the list as written;
// - a failed start is kept (`ServerStatus::start_error`) and reported to the page as the
//   event "server-start-failed", whoever asked for the start (page, tray, auto-start);
//   the status also tells whether a start or restart is under way (`starting`), so the
//   page says "starting" only then and states the failure otherwise;
// - a save writes the settings file's own values with the page's changes: a value the page
//   leaves as it was shown (an environment override, a generated secret, the resolved SQLite
//   path) is written as the file has it; the record is validated with the overrides applied,
//   as the next start loads it, and an invalid one is refused with the validation text;
// - the record handed to the page carries `kSecretPlaceholder` for every configured secret,
//   and a save that gets the placeholder back keeps the secret held;
// - the API port fallback of a busy mutex is the configured API port.
//
// Thread safety: every member may be called from any thread; the coroutines run on the
// caller's executor (the multi-threaded runtime), never on the UI thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "desktop/core/generated_secrets.hpp"
#include "desktop/core/path_join.hpp"
#include "desktop/core/settings_merge.hpp"
#include "shared/async/timer.hpp"

namespace radu::desktop {

// Failure texts of the desktop (shown to the operator as they stand).
inline constexpr std::string_view kAlreadyRunningText = "Сервер уже запущен";
inline constexpr std::string_view kStartFailedPrefix = "Не удалось запустить сервер: ";

// Log lines.
inline constexpr std::string_view kStartingLine = "[desktop] Starting embedded OCPP server...";
inline constexpr std::string_view kStoppingLine = "[desktop] Stopping embedded OCPP server...";
inline constexpr std::string_view kStoppedLine = "[desktop] Server stopped";
inline constexpr std::string_view kPathResolvedPrefix = "[desktop] SQLite path resolved to ";
inline constexpr std::string_view kConfigSavedPrefix = "[desktop] Config saved to ";
inline constexpr std::string_view kAutoStartFailedPrefix = "[desktop] Auto-start failed: ";
inline constexpr std::string_view kReloadFailedPrefix = "[desktop] Settings not loaded, server not started: ";

// Events to the page.
inline constexpr std::string_view kFirstLaunchEvent = "first-launch";
inline constexpr std::string_view kStartFailedEvent = "server-start-failed";
// The window's own origin, always admitted by the embedded server's CORS.
inline constexpr std::string_view kWindowOrigin = "radu://app";

inline constexpr auto kRestartPause = std::chrono::milliseconds(500);
// Fallbacks of the non-waiting readers.
inline constexpr std::uint16_t kBusyWsPort = 9000;

// One server run as the desktop holds it.
class RunningServer {
 public:
  virtual ~RunningServer() = default;
  virtual std::uint16_t api_port() const = 0;
  virtual std::uint16_t ws_port() const = 0;
  // The orderly shutdown; never fails.
  virtual boost::asio::awaitable<void> shutdown() = 0;
  // Whether the start-up created the first administrator.
  virtual bool created_first_admin() const { return false; }
};

// Why a server run did not start: the start-up's error text, and whether it had created
// the first administrator before it failed.
struct RunFailure {
  std::string text;
  bool created_first_admin = false;
};

// Starts server runs: the real one runs the server start-up with migrations and the first
// administrator; tests put their own in its place.
class ServerRunner {
 public:
  virtual ~ServerRunner() = default;
  virtual boost::asio::awaitable<std::expected<std::unique_ptr<RunningServer>, RunFailure>> start(
      config::AppConfig config) = 0;
};

std::shared_ptr<ServerRunner> make_server_runner();

// Reply of `server_status`.
struct ServerStatus {
  bool running = false;
  std::uint16_t api_port = 0;
  std::uint16_t ws_port = 0;
  std::string config_path;
  // The failure text of the last start when it failed; empty after a successful start.
  std::string start_error;
  // Whether a start (or a restart) has been asked for and has not ended yet; the page
  // asks the operator to wait only then.
  bool starting = false;

  // {"running":…,"api_port":…,"ws_port":…,"config_path":"…","start_error":"…"|null,
  // "starting":…}, compact.
  std::string to_json() const;
  bool operator==(const ServerStatus&) const = default;
};

struct EmbeddedServerOptions {
  std::shared_ptr<ServerRunner> runner;  // default: make_server_runner()
  async::TimerSource* timers = nullptr;  // default: real time
  config::EnvLookup env;                 // default: the process environment
  PathStyle path_style = kNativePathStyle;
  // Makes a new JWT secret; default: 32 random bytes as 64 hex digits.
  std::function<std::expected<std::string, std::string>()> make_secret;
  // Makes a first administrator password; default: `random_admin_password`.
  server::PasswordMaker make_password;
};

// What the page shows after the first launch until the first sign-in with it: who signs in,
// with which password, and the file that keeps it.
struct FirstLaunchNotice {
  std::string username;
  std::string password;
  std::string config_path;

  // {"username":"…","password":"…","config_path":"…"}
  std::string to_json() const;
  bool operator==(const FirstLaunchNotice&) const = default;
};

// Receives the events for the page: a name and its JSON payload. Called on runtime
// threads, never under the state's mutex.
using ServerEventSink = std::function<void(std::string_view event, const std::string& payload)>;

// Hears each change of whether a server run is held: true once a start has stored its run,
// false once a stop has ended it or a start has failed (its `start_error` then set),
// whoever asked (page, tray, auto-start, signal). Called on
// the runtime thread that made the change while the state's mutex is still held, so the
// calls come in the order of the changes; it must not wait for the state (`running` is
// the reader to use) and should return quickly.
using ServerStateListener = std::function<void(bool running)>;

class EmbeddedServer {
 public:
  // The state for the settings file at `config_path`: its settings when it loads (it is
  // created with the defaults when missing), else the defaults. Never fails, logs nothing.
  static EmbeddedServer create(std::filesystem::path config_path, EmbeddedServerOptions options = {});
  // The same for the default settings path.
  static EmbeddedServer create_default(EmbeddedServerOptions options = {});

  // The settings file path; fixed at creation, so it never needs the mutex.
  const std::filesystem::path& config_path() const;

  boost::asio::awaitable<std::expected<void, std::string>> start();
  boost::asio::awaitable<void> stop();
  boost::asio::awaitable<std::expected<void, std::string>> restart();
  // Writes the file's own values with the changes `config` makes to the record the page
  // was shown (see above), then holds what the next start loads; the running server is
  // not touched.
  boost::asio::awaitable<std::expected<void, std::string>> save_config(config::AppConfig config);
  // A copy of the held settings for the page (secrets replaced), waiting for the mutex.
  boost::asio::awaitable<config::AppConfig> page_config();

  // Where the events for the page go (none before it is set); set it before the first start.
  void set_event_sink(ServerEventSink sink);
  // Who hears the state's changes (one listener; an empty one removes it). Once this
  // returns, the listener it replaced is not running and is never called again.
  void set_state_listener(ServerStateListener listener);
  // The first-launch notice: from the start that found the first administrator made with
  // a generated password until a sign-in uses it, nothing before and after.
  std::optional<FirstLaunchNotice> first_launch_notice() const;
  // A sign-in through the page succeeded with `username` and `password`: when they are the
  // notice's, the notice has done its work and is answered no more. Whether it was.
  bool signed_in_with(std::string_view username, std::string_view password) const;

  // Non-waiting readers.
  ServerStatus status() const;
  bool running_now() const;  // false while the mutex is held
  // Whether a server run is held as the last start or stop to finish left it (a start or
  // stop in progress does not change it before it ends); never waits.
  bool running() const;
  std::uint16_t api_port_now() const;  // the configured API port while the mutex is held

  struct State;

 private:
  explicit EmbeddedServer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The auto-start task of the setup hook: one start; a failure is logged.
boost::asio::awaitable<void> auto_start_server(EmbeddedServer server);

}  // namespace radu::desktop
