#include "server/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <string>

#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/handlers/ocpp_v16/adapter.hpp"
#include "application/charging/handlers/ocpp_v201/adapter.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/charging/services/device_report_store.hpp"
#include "application/charging/services/heartbeat_monitor.hpp"
#include "application/charging/services/reservation_expiry.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "infrastructure/crypto/random.hpp"
#include "infrastructure/database/claim.hpp"
#include "server/active_standby.hpp"
#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/url.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "interfaces/http/router/router.hpp"
#include "interfaces/http/server.hpp"
#include "interfaces/net/bind.hpp"
#include "interfaces/net/tls.hpp"
#include "shared/utils/address_range.hpp"
#include "interfaces/net/connection_loops.hpp"
#include "interfaces/net/descriptors.hpp"
#include "interfaces/ws/ocpp_server.hpp"
#include "server/first_admin.hpp"
#include "server/jwt_settings.hpp"
#include "server/metrics_catalog.hpp"
#include "server/run_context.hpp"
#include "shared/log/log.hpp"
#include "shared/metrics/metrics.hpp"

namespace radu::server {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kMetricsInstalledText = "📊 Prometheus metrics recorder installed";
constexpr std::string_view kMetricsReadyText = "📊 Prometheus metrics recorder ready";
constexpr std::string_view kDatabasePrefix = "Database: ";
constexpr std::string_view kRunningMigrationsText = "Running database migrations...";
constexpr std::string_view kMigrationsCompletedText = "Migrations completed";
constexpr std::string_view kRestListeningPrefix = "REST API server listening on http://";
constexpr std::string_view kSwaggerPrefix = "Swagger UI available at http://";
constexpr std::string_view kRestShutdownSignalText = "🛑 REST API server received shutdown signal";
constexpr std::string_view kRestServerErrorPrefix = "REST API server error: ";
constexpr std::string_view kWsStoppedText = "WebSocket server stopped";
constexpr std::string_view kWsPanickedPrefix = "WebSocket server task panicked: ";
constexpr std::string_view kRestStoppedText = "REST API server stopped";
constexpr std::string_view kRestPanickedPrefix = "REST API server task panicked: ";
constexpr std::string_view kDbClosedText = "✅ Database connection closed";
constexpr std::string_view kDbCloseErrorPrefix = "Error closing database connection: ";
constexpr std::string_view kConnectionCapLoweredPrefix = "REST API connection cap lowered from ";
constexpr std::string_view kDescriptorLimitPrefix = "Descriptor limit: ";
constexpr std::string_view kDescriptorLimitFailedPrefix = "Descriptor limit could not be raised: ";
constexpr std::string_view kConnectionCapsPrefix = "Connection caps: ";
constexpr std::string_view kEventBusReadyText = "🔔 Event bus initialized for real-time notifications";

void info(std::string_view message) { log::info(kLogTarget, message); }
// The start's and the stop's lines, written at every level (log::mark).
void mark(std::string_view message) { log::mark(kLogTarget, message); }

// The process-wide metrics registry, installed by the first start.
metrics::Handle take_metrics_handle() {
  auto installation = metrics::install();
  declare_metrics();
  if (installation.newly_installed) info(kMetricsInstalledText);
  info(kMetricsReadyText);
  return installation.handle;
}

// The OCPP WebSocket task: serves charge points on the listener bound during start-up
// until the shutdown broadcast.
asio::awaitable<void> ocpp_ws_server_task(ws::OcppServer server, asio::ip::tcp::acceptor listener) {
  co_await server.run(std::move(listener));
}

// The REST API server task: serves the router until the shutdown broadcast, then lets
// open requests finish.
asio::awaitable<void> rest_api_task(asio::ip::tcp::acceptor listener, http::Handler router,
                                    async::ShutdownSignal signal, http::ServeLimits limits) {
  auto rest_shutdown_signal = [signal]() -> asio::awaitable<void> {
    co_await signal.wait();
    info(kRestShutdownSignalText);
  };
  auto served = co_await http::serve(std::move(listener), std::move(router), std::move(rest_shutdown_signal), limits);
  if (!served) {
    log::error(kLogTarget, std::string(kRestServerErrorPrefix) + served.error().text);
  }
}

std::string limit_text(std::optional<std::uint64_t> value) {
  return value ? std::to_string(*value) : std::string("unlimited");
}

// The descriptor limit of the run, raised to the hard limit first (both said in a line),
// shared out between the REST connections, the station connections and a reserve
// (net/descriptors.hpp; the caps said in a line, and the REST cap's lowering too).
net::DescriptorBudget descriptor_budget(const config::AppConfig& config, const http::ServeLimits& rest,
                                        const ws::OcppServerOptions& ocpp) {
  const auto limit = net::raise_descriptor_limit();
  if (!limit.error.empty()) log::warn(kLogTarget, std::string(kDescriptorLimitFailedPrefix) + limit.error);
  std::string line = std::string(kDescriptorLimitPrefix) + limit_text(limit.soft);
  if (limit.soft != limit.soft_before) line += " (raised from " + limit_text(limit.soft_before) + ")";
  info(line + ", hard limit " + limit_text(limit.hard));
  const auto soft = limit.error.empty() ? limit.soft : net::descriptor_limit();
  const std::uint64_t configured_rest = config.server.max_http_connections;
  const auto budget =
      net::share_descriptors(soft, net::DescriptorNeeds{configured_rest,
                                                        net::connection_loop_count(rest.connection_threads) +
                                                            net::connection_loop_count(ocpp.connection_threads),
                                                        config.database.pool.max_connections});
  if (budget.rest_cap < configured_rest) {
    info(std::string(kConnectionCapLoweredPrefix) + std::to_string(configured_rest) + " to " +
         std::to_string(budget.rest_cap) + " by the descriptor limit of " + limit_text(soft));
  }
  info(std::string(kConnectionCapsPrefix) + "REST API " + std::to_string(budget.rest_cap) + ", OCPP " +
       (soft ? std::to_string(budget.ocpp_cap) : std::string("none")) + ", reserve " + std::to_string(budget.reserve) +
       " of the descriptor limit " + limit_text(soft));
  return budget;
}

// Undoes what a start-up that fails after the database connect has built: the run's
// tasks end on the trigger and the pool is closed.
asio::awaitable<void> abandon_run(RunContext& run, async::ShutdownCoordinator* shutdown) {
  if (shutdown) shutdown->trigger();
  (void)co_await run.db.close();
}

// What opening a run hands to the rest of the start-up.
struct OpenedRun {
  metrics::Handle metrics;
  crypto::JwtService jwt;
  RunContext run;
  std::optional<db::DatabaseClaim> claim;  // none for a database that is no file
  bool admin_created = false;
  std::optional<ActiveHold> active;  // PostgreSQL: the run's hold of the active-server lock
};

// Claims the database file that `url` opens for this run, so that no other server runs on
// it. An in-memory database (or a URL that names no file) needs no claim, and a PostgreSQL
// database is no file of this machine: a lock file cannot keep a second server off it
// (a lock held in the database itself takes this place there).
std::expected<std::optional<db::DatabaseClaim>, StartupError> claim_database(const config::AppConfig& config,
                                                                             const std::string& url) {
  if (config.database.driver != config::DbType::sqlite) return std::nullopt;
  auto target = db::parse_sqlite_url(url);
  if (!target || target->path.empty() || target->path == ":memory:") return std::nullopt;
  auto claim = db::DatabaseClaim::take(target->path);
  if (!claim) {
    if (claim.error().refusal == db::ClaimRefusal::LockUnavailable) {
      return std::unexpected(StartupError::database(std::move(claim.error().text)));
    }
    return std::unexpected(StartupError::database_in_use(std::move(claim.error().text)));
  }
  return std::optional<db::DatabaseClaim>(std::move(*claim));
}

// Opening the run: the metrics recorder, the token service, the database with its schema
// migrations, and the first administrator. A failure after the database connect closes
// the pool again.
asio::awaitable<std::expected<OpenedRun, StartupError>> open_run(const config::AppConfig& config, bool run_migrations,
                                                                 bool create_admin,
                                                                 const std::shared_ptr<StandbyStop>& standby_stop) {
  // The process-wide metrics recorder, installed once and reused by every run.
  auto metrics_handle = take_metrics_handle();

  // The database URL, logged with its password masked.
  const std::string url = config.database.url();
  info(std::string(kDatabasePrefix) + config::mask_database_url(url));
  // The token service.
  auto jwt = build_jwt_service(config.security, crypto::random_bytes);
  if (!jwt) co_return std::unexpected(std::move(jwt).error());

  // One server per PostgreSQL database: the one that holds its active-server lock. Another
  // waits here as the standby, listeners closed, and goes on with the start once it is free.
  std::optional<ActiveHold> active;
  if (config.database.driver == config::DbType::postgres) {
    auto target = db::parse_postgres_url(url);
    if (!target) co_return std::unexpected(StartupError::database(target.error().to_string()));
    auto held = co_await become_active(std::move(*target), config::mask_database_url(url), StandbyTiming{},
                                       standby_stop);
    if (!held) co_return std::unexpected(std::move(held.error()));
    active.emplace(std::move(*held));
  }

  // A database file in a folder that other users can write is never opened.
  const bool database_is_file = config.database.driver == config::DbType::sqlite;
  if (auto target = db::parse_sqlite_url(url);
      database_is_file && target && !target->path.empty() && target->path != ":memory:") {
    if (auto unsafe = db::unsafe_database_folder(target->path)) {
      co_return std::unexpected(StartupError::database(std::move(*unsafe)));
    }
  }

  // The database: one blocking-work pool per run serves SQLite and the REST logins' bcrypt.
  auto blocking = std::make_shared<async::BlockingPool>();
  auto connected = co_await db::connect_database(url, config.database.pool, blocking);
  if (!connected) co_return std::unexpected(StartupError::database(connected.error().to_string()));
  RunContext run{blocking, std::move(*connected)};

  // One server per database file: a file another server holds ends the start-up here,
  // before anything is written to it.
  auto claim = claim_database(config, url);
  if (!claim) {
    co_await abandon_run(run, nullptr);
    co_return std::unexpected(std::move(claim.error()));
  }

  // The schema migrations.
  if (run_migrations) {
    info(kRunningMigrationsText);
    auto migrated = co_await db::Migrator::up(run.db);
    if (!migrated) {
      co_await abandon_run(run, nullptr);
      co_return std::unexpected(StartupError::migration(migrated.error().to_string()));
    }
    info(kMigrationsCompletedText);
  }

  // The first administrator; one that cannot be created (its password, a failed count,
  // hash or insert) fails start-up.
  bool admin_created = false;
  if (create_admin) {
    auto admin = co_await create_default_admin(run, config.admin);
    if (!admin) {
      co_await abandon_run(run, nullptr);
      co_return std::unexpected(std::move(admin.error()));
    }
    admin_created = *admin;
  }
  co_return OpenedRun{std::move(metrics_handle), std::move(*jwt), std::move(run), std::move(*claim), admin_created,
                      std::move(active)};
}

// The services of a run, built but not yet serving.
struct RunParts {
  RunServices services;
  async::ShutdownCoordinator shutdown;  // the run's shutdown source
  ws::OcppServer ocpp_server;
  http::Handler router;
  http::ServeLimits rest_limits;
  SettingsAppliers appliers;  // what a reload applies in place
};

// Building the run's services over the opened run: repositories, charge point and billing
// services, event bus, session registry, command sender and dispatcher, the protocol
// adapters, the run's shutdown source, the OCPP connection server (the heartbeat monitor
// and the reservation expiry start here with the shutdown signal) and the REST router.
RunParts build_run_services(const config::AppConfig& config, const OpenedRun& opened,
                            const asio::any_io_executor& executor, const std::shared_ptr<net::TlsContexts>& tls,
                            const utils::AddressRanges& trusted_proxies) {
  const RunContext& run = opened.run;
  auto repositories = std::make_shared<db::Repositories>(run.db);
  auto event_bus = application::events::EventBus::create();
  info(kEventBusReadyText);
  auto session_registry = application::charging::session::SessionRegistry::create();
  application::charging::commands::CommandSenderOptions command_options;
  command_options.waiting_budget_bytes = static_cast<std::size_t>(config.server.max_waiting_command_bytes);
  auto command_sender = application::charging::commands::CommandSender::create(session_registry, command_options);
  auto command_dispatcher =
      application::charging::commands::CommandDispatcher::create(command_sender, session_registry);
  // One adapter per OCPP version; the connection server refuses a version without one.
  auto negotiator = std::make_shared<ws::ProtocolNegotiator>();
  auto charge_point_service = application::charging::services::ChargePointService::create(
      repositories, nullptr, config.server.heartbeat_interval);
  charge_point_service->set_reject_unknown_id_tags(config.security.rejects_unknown_id_tags());
  negotiator->register_adapter(domain::OcppVersion::V16,
                               std::make_shared<application::charging::handlers::ocpp_v16::OcppV16Adapter>(
                                   charge_point_service, repositories, command_sender, event_bus));
  auto device_reports = application::charging::services::DeviceReportStore::create(
      time::system_clock(),
      application::charging::services::DeviceReportLimits{
          .per_station_bytes = static_cast<std::size_t>(config.server.max_device_report_bytes_per_station),
          .total_bytes = static_cast<std::size_t>(config.server.max_device_report_bytes)});
  negotiator->register_adapter(domain::OcppVersion::V201,
                               application::charging::handlers::ocpp_v201::OcppV201Adapter::create(
                                   charge_point_service, repositories, command_sender, event_bus, device_reports));

  // The run's shutdown source.
  async::ShutdownCoordinator shutdown(config.server.shutdown_timeout);
  const async::ShutdownSignal signal = shutdown.signal();

  // The OCPP connection server; the heartbeat monitor and the reservation expiry
  // start here with `signal`.
  // Station password checks of old-form hashes run on the OCPP server's own pool, so a
  // reconnect storm never queues behind (or ahead of) the REST logins on `run.blocking`.
  ws::OcppServerOptions ocpp_options;
  ocpp_options.max_unfinished_bytes = static_cast<std::size_t>(config.server.max_unfinished_message_bytes);
  if (config.tls.ws) ocpp_options.tls = tls;
  ocpp_options.trusted_proxies = trusted_proxies;
  http::ServeLimits rest_limits;
  if (config.tls.api) rest_limits.tls = tls;
  rest_limits.trusted_proxies = trusted_proxies;
  const auto budget = descriptor_budget(config, rest_limits, ocpp_options);
  rest_limits.max_connections = budget.rest_cap;
  rest_limits.max_connections_per_address = config.server.max_http_connections_per_address;
  ocpp_options.max_connections = budget.ocpp_cap;
  ws::OcppServer ocpp_server(config.ocpp_server_config(), negotiator, session_registry, command_sender, event_bus,
                             repositories, config.rate_limit.ws_connections_per_minute, config.ws_auth,
                             std::move(ocpp_options));
  ocpp_server.with_shutdown(signal);
  auto heartbeat_monitor = application::charging::services::HeartbeatMonitor::create(
      repositories, session_registry, time::system_clock(), async::steady_timers(),
      std::chrono::seconds(application::charging::services::kHeartbeatCheckIntervalSeconds),
      std::chrono::seconds(config.server.heartbeat_interval));
  heartbeat_monitor->start(executor, signal.subscribe());
  application::charging::services::spawn_departed_report_sweep(executor, device_reports, signal.subscribe());
  application::charging::services::spawn_reservation_expiry(
      executor, repositories, signal.subscribe(), application::charging::services::kReservationExpiryIntervalSeconds);

  // The REST router.
  auto rest_router = http::create_router(http::RouterInputs{
      .repositories = repositories,
      .session_registry = session_registry,
      .command_dispatcher = command_dispatcher,
      .db = run.db,
      .jwt = opened.jwt,
      .heartbeat_monitor = heartbeat_monitor,
      .event_bus = event_bus,
      .charge_point_service = charge_point_service,
      .settings = config,
      .metrics = opened.metrics,
      .device_reports = device_reports,
      .steady_clock = {},
  });
  http::Handler router = rest_router->handler();

  // What a reload applies in place (server/reload.hpp); every other change restarts.
  SettingsAppliers appliers;
  appliers.add({"heartbeat interval",
                {"server.heartbeat_interval"},
                [charge_point_service, heartbeat_monitor](const config::AppConfig& next) {
                  charge_point_service->set_heartbeat_interval_seconds(next.server.heartbeat_interval);
                  heartbeat_monitor->set_heartbeat_interval(std::chrono::seconds(next.server.heartbeat_interval));
                }});
  appliers.add({"REST router",
                {"cors", "rate_limit.api_requests_per_minute", "rate_limit.login_attempts_per_minute"},
                [rest_router](const config::AppConfig& next) { rest_router->apply_settings(next); }});
  appliers.add({"OCPP admission",
                {"ws_auth", "rate_limit.ws_connections_per_minute"},
                [apply = ocpp_server.settings_applier()](const config::AppConfig& next) {
                  apply(next.rate_limit.ws_connections_per_minute, next.ws_auth);
                }});
  appliers.add({"unknown ID tags",
                {"security.unknown_id_tags"},
                [charge_point_service](const config::AppConfig& next) {
                  charge_point_service->set_reject_unknown_id_tags(next.security.rejects_unknown_id_tags());
                }});
  // The administrator settings are read only by a start that creates the first account.
  appliers.add({"first administrator", {"admin"}, [](const config::AppConfig&) {}});

  // The stops whose bill a storage failure cut off are billed once the storage works
  // again (the first successful write after a failed one).
  auto sweeper = application::transactions::UnbilledSweeper::create(repositories, charge_point_service, event_bus);
  run.db.write_health()->on_recovered(
      [weak = std::weak_ptr<application::transactions::UnbilledSweeper>(sweeper), executor] {
        if (auto s = weak.lock()) s->request(executor);
      });

  return RunParts{RunServices{event_bus, repositories, session_registry, command_dispatcher, command_sender, sweeper},
                  std::move(shutdown),
                  std::move(ocpp_server),
                  std::move(router),
                  rest_limits,
                  std::move(appliers)};
}

// The serving tasks of a started run.
struct ServingTasks {
  JoinHandle ocpp_task;
  std::shared_ptr<ws::OcppServerStop> ocpp_stop;
  JoinHandle rest_task;
};

// Binding the listeners and spawning the serving tasks: the REST listener, then the OCPP
// listener (a failure of either fails start-up and leaves nothing of the run behind),
// the lines that tell where the API is and that all is up, then one task per listener.
asio::awaitable<std::expected<ServingTasks, StartupError>> bind_and_serve(const config::AppConfig& config,
                                                                          OpenedRun& opened, RunParts& parts,
                                                                          const asio::any_io_executor& executor) {
  const std::string api_address = config.server.api_address();
  auto rest_listener = co_await net::bind_listener(executor, api_address);
  if (!rest_listener) {
    co_await abandon_run(opened.run, &parts.shutdown);
    co_return std::unexpected(
        StartupError::listen(listen_failure_text("REST API", api_address, rest_listener.error().text)));
  }
  const std::string ws_address = config.ocpp_server_config().address();
  auto ocpp_listener = co_await net::bind_listener(executor, ws_address);
  if (!ocpp_listener) {
    co_await abandon_run(opened.run, &parts.shutdown);
    co_return std::unexpected(
        StartupError::listen(listen_failure_text("OCPP WebSocket", ws_address, ocpp_listener.error().text)));
  }

  // The start-up is told: where the API and its document are, and that all is up.
  info(std::string(kRestListeningPrefix) + api_address);
  info(std::string(kSwaggerPrefix) + api_address + "/docs/");
  mark(kAllStartedText);

  // The serving tasks.
  auto ocpp_stop = parts.ocpp_server.stop_handle();
  auto ocpp_task =
      JoinHandle::spawn(executor, ocpp_ws_server_task(std::move(parts.ocpp_server), std::move(*ocpp_listener)));
  auto rest_task = JoinHandle::spawn(executor, rest_api_task(std::move(*rest_listener), std::move(parts.router),
                                                             parts.shutdown.signal(), parts.rest_limits));
  co_return ServingTasks{std::move(ocpp_task), std::move(ocpp_stop), std::move(rest_task)};
}

}  // namespace

std::string listen_failure_text(std::string_view what, std::string_view address, std::string_view reason) {
  return std::string(what) + " cannot listen on " + std::string(address) + ": " + std::string(reason);
}

asio::awaitable<std::expected<ServerHandle, StartupError>> start_server(config::AppConfig config, bool run_migrations,
                                                                        bool create_admin) {
  co_return co_await start_server(std::move(config), run_migrations, create_admin, nullptr);
}

asio::awaitable<std::expected<ServerHandle, StartupError>> start_server(config::AppConfig config, bool run_migrations,
                                                                        bool create_admin,
                                                                        std::shared_ptr<StandbyStop> standby_stop) {
  auto executor = co_await asio::this_coro::executor;
  mark(kStartingText);
  // The certificate and key first: a file that cannot be used stops the start before
  // anything is opened.
  std::shared_ptr<net::TlsContexts> tls;
  if (config.tls.ws || config.tls.api) {
    auto loaded = net::TlsContexts::load(config.tls);
    if (!loaded) co_return std::unexpected(StartupError::tls(std::move(loaded).error()));
    tls = std::move(*loaded);
  }
  auto trusted_proxies = utils::AddressRanges::parse(config.server.trusted_proxies);
  if (!trusted_proxies) {
    co_return std::unexpected(StartupError::tls("Invalid server.trusted_proxies entry: " + trusted_proxies.error()));
  }
  auto opened = co_await open_run(config, run_migrations, create_admin, standby_stop);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  RunParts parts = build_run_services(config, *opened, executor, tls, *trusted_proxies);
  // Stops that a stop of the server cut off before their bill, billed before any
  // station is admitted.
  (void)co_await parts.services.unbilled_sweeper->sweep_now();
  auto serving = co_await bind_and_serve(config, *opened, parts, executor);
  if (!serving) {
    StartupError failed = std::move(serving.error());
    failed.first_admin_created = opened->admin_created;
    co_return std::unexpected(std::move(failed));
  }
  ServerHandle handle(std::move(config), std::move(parts.services), std::move(parts.shutdown),
                      std::move(serving->ocpp_task), std::move(serving->ocpp_stop), std::move(serving->rest_task),
                      std::move(opened->run), std::move(opened->claim), opened->admin_created,
                      std::move(parts.appliers));
  // Every in-place reload reads the certificate files again (renewed files keep their
  // paths): new handshakes get the new ones, open connections stay; files that do not load
  // leave the ones in use. Switching a listener's TLS on or off (`tls.ws`, `tls.api`) is
  // claimed by no applier and needs a new run.
  handle.settings_appliers().add(
      {"TLS certificates",
       {"tls.cert_file", "tls.key_file", "tls.client_ca_file"},
       [tls](const config::AppConfig& next) {
         if (!tls) return;
         if (auto renewed = tls->reload(next.tls); renewed) {
           info(kTlsReloadedText);
         } else {
           log::warn(kLogTarget, std::string(kTlsReloadFailedPrefix) + renewed.error());
         }
       },
       true});
  // A run that loses its hold stops serving at once: the standby may serve already.
  handle.active_ = std::move(opened->active);
  if (handle.active_) handle.active_->watch(executor, end_process_on_lost_lock);
  co_return handle;
}

void ServerHandle::apply_in_place(config::AppConfig next, const ReloadPlan& plan) {
  appliers_.apply(next, plan.changed);
  for (const auto& key : plan.changed) {
    if (key_within(key, "server.shutdown_timeout")) shutdown_.set_timeout_seconds(next.server.shutdown_timeout);
  }
  config_ = std::move(next);
}

asio::awaitable<void> ServerHandle::shutdown() && {
  // The handle is consumed: keep what the sequence needs in this frame.
  ServerHandle self = std::move(*this);
  mark(kShuttingDownText);
  self.shutdown_.trigger();
  info(kWaitingTasksText);

  const auto deadline = std::chrono::steady_clock::now() + self.shutdown_.timeout();
  const auto report = [&](const JoinHandle::Result& r, std::string_view stopped, std::string_view panicked,
                          std::string_view name) {
    switch (r.outcome) {
      case JoinHandle::Outcome::finished: info(stopped); break;
      case JoinHandle::Outcome::failed: log::error(kLogTarget, std::string(panicked) + r.failure); break;
      case JoinHandle::Outcome::timed_out:
        log::warn(kLogTarget, std::string(name) + " did not stop within " +
                                  std::to_string(self.shutdown_.timeout_seconds()) + " seconds; shutdown goes on");
        break;
    }
  };
  const auto ocpp = co_await self.ocpp_task_.join(deadline);
  report(ocpp, kWsStoppedText, kWsPanickedPrefix, "WebSocket server");
  // Past the deadline the connection threads must not run on while the rest of the run
  // (and, after a last stop, the process's statics) goes away under them.
  if (ocpp.outcome == JoinHandle::Outcome::timed_out && self.ocpp_stop_->force()) {
    log::warn(kLogTarget, kWsForcedText);
  }
  report(co_await self.rest_task_.join(deadline), kRestStoppedText, kRestPanickedPrefix, "REST API server");

  auto closed = co_await self.run_.db.close();
  if (closed) {
    info(kDbClosedText);
  } else {
    log::warn(kLogTarget, std::string(kDbCloseErrorPrefix) + closed.error().to_string());
  }
  // The database file is free for the next run (or another server) once its pool is shut.
  self.claim_.reset();
  // … and the PostgreSQL database for the standby.
  self.active_.reset();
  mark(kShutdownCompleteText);
}

}  // namespace radu::server
