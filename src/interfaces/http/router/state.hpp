#pragma once
// What the REST router is built from, and the handler state of the charge-point group.
//
// `RouterInputs` holds the services `create_router` takes, in this order: repository
// provider, session registry, command dispatcher, database connection, token settings,
// heartbeat monitor, event bus, charge point service, settings, metrics handle, device
// report store, and the monotonic clock of the rate limiters. Services whose subsystem is
// not built yet have no field here: the developer who builds one adds its field at its
// place in this order, and start-up fills it. Every field is a shared pointer or a cheap
// copy; route groups copy what they need when the router is built.
//
// `AppState` is the state of the charge-point group (and of the command routes in it):
// token settings, database connection, repository provider, session registry, command
// dispatcher, event bus, charge point service, device report store. It holds only shared
// pointers and copies of texts; nothing in it changes per request.

#include <chrono>
#include <functional>
#include <memory>

#include "application/charging/services/charge_point.hpp"
#include "application/charging/services/device_report_store.hpp"
#include "application/charging/services/heartbeat_monitor.hpp"
#include "application/charging/session/registry.hpp"
#include "application/events/event_bus.hpp"
#include "config/app_config.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "infrastructure/database/db_connection.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/metrics/metrics.hpp"

namespace radu::application::charging::commands {
class CommandDispatcher;
}  // namespace radu::application::charging::commands

namespace radu::http {

struct RouterInputs {
  std::shared_ptr<db::RepositoryProvider> repositories;
  std::shared_ptr<application::charging::session::SessionRegistry> session_registry;
  std::shared_ptr<application::charging::commands::CommandDispatcher> command_dispatcher;
  db::DbConnection db;
  crypto::JwtService jwt;
  std::shared_ptr<application::charging::services::HeartbeatMonitor> heartbeat_monitor;
  std::shared_ptr<application::events::EventBus> event_bus;
  std::shared_ptr<application::charging::services::ChargePointService> charge_point_service;
  config::AppConfig settings;
  metrics::Handle metrics = metrics::handle();
  std::shared_ptr<application::charging::services::DeviceReportStore> device_reports;

  // The monotonic clock of the rate limiters and of the health uptime (tests pass their
  // own; empty: std::chrono::steady_clock).
  std::function<std::chrono::steady_clock::time_point()> steady_clock;
};

struct AppState {
  crypto::JwtService jwt;
  db::DbConnection db;
  std::shared_ptr<db::RepositoryProvider> repositories;
  std::shared_ptr<application::charging::session::SessionRegistry> session_registry;
  std::shared_ptr<application::charging::commands::CommandDispatcher> command_dispatcher;
  std::shared_ptr<application::events::EventBus> event_bus;
  std::shared_ptr<application::charging::services::ChargePointService> charge_point_service;
  std::shared_ptr<application::charging::services::DeviceReportStore> device_reports;
};

}  // namespace radu::http
