#pragma once
// Start-up and orderly shutdown of one server run.
//
// `start_server` turns one settings record into one running server and returns its
// `ServerHandle`; `ServerHandle::shutdown` ends that run in order and consumes the
// handle. Everything a run builds lives as long as the run (a restart builds it all
// again); only the process-wide metrics registry outlives it. A run holds its database
// file (db::DatabaseClaim) from the connect to the end of its shutdown: a start on a file
// that another server holds fails with StartupErrorKind::DatabaseInUse. On PostgreSQL a run
// holds the database's active-server lock instead, from before its pool opens to the end
// of its shutdown; a start on a database another server holds waits as its standby.
//
// Calling order: one `start_server`, then one `shutdown` per successful start; a new
// `start_server` may follow a finished shutdown in the same process. The caller
// serialises them. Both are coroutines on the shared io_context.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "application/charging/commands/command_sender.hpp"
#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/session/registry.hpp"
#include "application/events/event_bus.hpp"
#include "application/transactions/unbilled_sweep.hpp"
#include "config/app_config.hpp"
#include "infrastructure/database/claim.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "server/active_standby.hpp"
#include "interfaces/net/tls.hpp"
#include "interfaces/ws/ocpp_server.hpp"
#include "server/join_handle.hpp"
#include "server/reload.hpp"
#include "server/run_context.hpp"
#include "server/startup_error.hpp"
#include "shared/async/shutdown.hpp"

namespace radu::server {

inline constexpr std::string_view kLogTarget = "kovalta_radu::server";

// Life-cycle lines.
inline constexpr std::string_view kStartingText = "Starting Kovalta RADU...";
inline constexpr std::string_view kAllStartedText = "🚀 All servers started.";
inline constexpr std::string_view kShuttingDownText = "🛑 Shutting down OCPP Central System...";
inline constexpr std::string_view kWaitingTasksText = "⏳ Waiting for server tasks to complete...";
inline constexpr std::string_view kShutdownCompleteText = "👋 Kovalta RADU shutdown complete";
// A reload's certificate files (the run's TLS applier).
inline constexpr std::string_view kTlsReloadedText = "TLS: certificates reloaded for new TLS handshakes";
inline constexpr std::string_view kTlsReloadFailedPrefix = "TLS: the new certificates cannot be used, the ones in use stay: ";
inline constexpr std::string_view kWsForcedText =
    "WebSocket server's connections closed and their threads stopped by force";

// The shared services of a run that the handle keeps until its shutdown has run.
struct RunServices {
  std::shared_ptr<application::events::EventBus> event_bus;
  std::shared_ptr<db::RepositoryProvider> repositories;
  std::shared_ptr<application::charging::session::SessionRegistry> session_registry;
  std::shared_ptr<application::charging::commands::CommandDispatcher> command_dispatcher;
  std::shared_ptr<application::charging::commands::CommandSender> command_sender;
  // Bills the stops left Pending: at start-up and whenever the storage recovers.
  std::shared_ptr<application::transactions::UnbilledSweeper> unbilled_sweeper{};
};

class ServerHandle {
 public:
  ServerHandle(ServerHandle&&) noexcept = default;
  ServerHandle& operator=(ServerHandle&&) noexcept = default;
  ServerHandle(const ServerHandle&) = delete;
  ServerHandle& operator=(const ServerHandle&) = delete;

  // Orderly shutdown: trigger the run's shutdown source, wait for the OCPP WebSocket
  // task and then the REST task (within `server.shutdown_timeout` seconds in all), close
  // the database pool, then release the claim on the database file. Never fails: every
  // failure is logged and the sequence goes on. An OCPP task still running at the
  // deadline has its connections ended by force (sockets closed, connection threads
  // joined), so none of its threads outlives the shutdown.
  boost::asio::awaitable<void> shutdown() &&;

  // The reload seam (server/reload.hpp): the run's appliers, which a front door or a
  // listener-side part may add to; what a new record would change; applying it in place.
  [[nodiscard]] SettingsAppliers& settings_appliers() noexcept { return appliers_; }
  [[nodiscard]] ReloadPlan plan_reload(const config::AppConfig& next) const {
    return server::plan_reload(config_, next, appliers_);
  }
  // Applies `next` (whose plan needs no restart) through the appliers and keeps it as the
  // run's settings; connections, sessions and streams are left as they are.
  void apply_in_place(config::AppConfig next, const ReloadPlan& plan);

  [[nodiscard]] std::uint16_t api_port() const noexcept { return api_port_; }
  [[nodiscard]] std::uint16_t ws_port() const noexcept { return ws_port_; }
  [[nodiscard]] const config::AppConfig& config() const noexcept { return config_; }
  // The run's services, as start-up built them and handed them to the router.
  [[nodiscard]] const RunServices& services() const noexcept { return services_; }
  // Whether this start-up created the first administrator from the `admin` settings.
  [[nodiscard]] bool first_admin_created() const noexcept { return first_admin_created_; }

 private:
  friend boost::asio::awaitable<std::expected<ServerHandle, StartupError>> start_server(config::AppConfig, bool, bool,
                                                                                        std::shared_ptr<StandbyStop>);
  ServerHandle(config::AppConfig config, RunServices services, async::ShutdownCoordinator shutdown,
               JoinHandle ocpp_task, std::shared_ptr<ws::OcppServerStop> ocpp_stop, JoinHandle rest_task,
               RunContext run, std::optional<db::DatabaseClaim> claim, bool first_admin_created,
               SettingsAppliers appliers)
      : config_(std::move(config)),
        services_(std::move(services)),
        shutdown_(std::move(shutdown)),
        ocpp_task_(std::move(ocpp_task)),
        ocpp_stop_(std::move(ocpp_stop)),
        rest_task_(std::move(rest_task)),
        run_(std::move(run)),
        claim_(std::move(claim)),
        api_port_(config_.server.api_port),
        ws_port_(config_.server.ws_port),
        first_admin_created_(first_admin_created),
        appliers_(std::move(appliers)) {
    // Applied by apply_in_place itself: the shutdown source lives in the handle.
    appliers_.add({"shutdown deadline", {"server.shutdown_timeout"}, nullptr});
  }

  config::AppConfig config_;
  RunServices services_;
  async::ShutdownCoordinator shutdown_;
  JoinHandle ocpp_task_;
  std::shared_ptr<ws::OcppServerStop> ocpp_stop_;  // ends its connections past the deadline
  JoinHandle rest_task_;
  RunContext run_;  // the blocking pool and the database pool of the run
  std::optional<db::DatabaseClaim> claim_;  // the run's hold on its database file
  std::optional<ActiveHold> active_;        // PostgreSQL: the run's hold of the active-server lock
  std::uint16_t api_port_;
  std::uint16_t ws_port_;
  bool first_admin_created_;
  SettingsAppliers appliers_;
};

// The start-up failure of a listener that cannot be bound: what it serves, the address
// ("host:port") and the reason, e.g. "REST API cannot listen on 127.0.0.1:8080: Address
// already in use".
std::string listen_failure_text(std::string_view what, std::string_view address, std::string_view reason);

// Runs the start-up. `run_migrations` applies pending schema migrations; `create_admin`
// creates the first administrator when the user table is empty.
boost::asio::awaitable<std::expected<ServerHandle, StartupError>> start_server(config::AppConfig config,
                                                                               bool run_migrations, bool create_admin);
// The same with a stop for a start that waits as the standby of a PostgreSQL database
// (server/active_standby.hpp): once requested, the wait ends with StandbyStopped.
boost::asio::awaitable<std::expected<ServerHandle, StartupError>> start_server(
    config::AppConfig config, bool run_migrations, bool create_admin, std::shared_ptr<StandbyStop> standby_stop);

}  // namespace radu::server
