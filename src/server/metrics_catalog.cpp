/*
 * Holds one table of metric families and feeds both the list of names and the registration from
 * it. Registration runs in two steps: first each family gets its type and help text, then the
 * series whose label values are known in advance are requested once so that they exist. A new
 * table entry reaches the names and the declarations by itself, but its starting series must be
 * added by hand in the second step.
 */
#include "server/metrics_catalog.hpp"

#include <string>
#include <variant>

#include "application/charging/commands/command_error.hpp"
#include "application/charging/commands/command_methods.hpp"
#include "application/charging/session/registry.hpp"
#include "application/events/event_bus.hpp"
#include "domain/events/types.hpp"
#include "interfaces/http/server.hpp"
#include "interfaces/ws/auth_guard.hpp"
#include "interfaces/ws/ocpp_server.hpp"
#include "shared/metrics/metrics.hpp"

namespace radu::server {

namespace {

using metrics::Type;

// Holds views, not text: the name and help must outlive the table, which lasts until the process
// ends. String literals and namespace-level constants do.
struct FamilyEntry {
  std::string_view name;
  Type type;
  std::string_view help;
};

// The order of the entries is the order `metric_family_names` returns, so a new family's place in
// the table matters.
const std::vector<FamilyEntry>& catalog_entries() {
  namespace cmd = application::charging::commands;
  static const std::vector<FamilyEntry> entries{
      {"http_requests_total", Type::counter, "REST requests answered, by method, route template and status"},
      {"http_request_duration_seconds", Type::histogram, "REST request handling time, by method and route template"},
      {http::kRefusedConnectionsMetric, Type::counter, "REST connections refused at the connection cap"},
      {http::kAddressRefusedConnectionsMetric, Type::counter,
       "REST connections refused at the cap of one client address"},
      {ws::kRefusedConnectionsMetric, Type::counter, "Station connections refused at the connection cap"},
      {ws::kMessageBudgetMetric, Type::counter,
       "Station connections closed for what their unfinished message held, by reason"},
      {application::charging::session::kConnectedStationsGauge, Type::gauge, "Stations connected now"},
      {ws::kMessagesMetric, Type::counter, "WebSocket frames of station connections, by direction and type"},
      {ws::kDeadConnectionsMetric, Type::counter, "Station connections ended as dead, by reason"},
      {ws::kAuthLimitedMetric, Type::counter,
       "Station upgrades refused because the id used up its failed authentications from the address"},
      {ws::kAuthFailedIdsLimitedMetric, Type::counter,
       "Station upgrades refused because the address failed authentication for too many ids"},
      {cmd::kCommandsTotalMetric, Type::counter, "Commands sent to stations, by action"},
      {cmd::kCommandLatencyMetric, Type::histogram, "Time until a station answered a command, by action"},
      {application::events::kEventsTotalMetric, Type::counter, "Events published, by type"},
      {application::events::kTransactionsTotalMetric, Type::counter, "Transactions started, stopped and billed"},
  };
  return entries;
}

// Takes a pointer only so that the compiler can deduce the variant's alternatives; it is never
// read, and no event is built. The fold makes one call per alternative: a variant of two event
// types yields two series, each labelled with that type's `kEventType`. An event type added to the
// variant is covered without a change here.
template <class... Events>
void zero_event_counters(std::variant<Events...>*) {
  (metrics::counter(application::events::kEventsTotalMetric, {{"type", std::string(Events::kEventType)}}), ...);
}

}  // namespace

const std::vector<std::string_view>& metric_family_names() {
  // Built once, on the first call, with initialisation guarded by the language against concurrent
  // first calls; later calls return the same vector.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& e : catalog_entries()) out.push_back(e.name);
    return out;
  }();
  return names;
}

void declare_metrics() {
  // Three families stop at this step and get no series below: the two HTTP request families and
  // the command latency.
  for (const auto& e : catalog_entries()) metrics::declare(e.name, e.type, e.help);

  // The series whose labels are known, at 0.
  metrics::counter(http::kRefusedConnectionsMetric);
  metrics::counter(http::kAddressRefusedConnectionsMetric);
  metrics::counter(ws::kRefusedConnectionsMetric);
  // A series is identified by its name and its whole label set. These labels must match the ones
  // used when counting, or a second series would grow beside one stuck at 0.
  for (std::string_view reason : {ws::kBudgetServerReason, ws::kBudgetBeforeBootReason}) {
    metrics::counter(ws::kMessageBudgetMetric, {{"reason", std::string(reason)}});
  }
  metrics::gauge(application::charging::session::kConnectedStationsGauge);
  // Five inbound types here and two outbound ones below make seven starting series of the one
  // family; the direction label keeps inbound and outbound "text" apart.
  for (std::string_view type : {"text", "binary", "ping", "pong", "close"}) {
    metrics::counter(ws::kMessagesMetric, {{"direction", "inbound"}, {"type", std::string(type)}});
  }
  for (std::string_view type : {"text", "ping"}) {
    metrics::counter(ws::kMessagesMetric, {{"direction", "outbound"}, {"type", std::string(type)}});
  }
  for (std::string_view reason : {ws::kDeadPongReason, ws::kDeadBacklogReason}) {
    metrics::counter(ws::kDeadConnectionsMetric, {{"reason", std::string(reason)}});
  }
  metrics::counter(ws::kAuthLimitedMetric);
  metrics::counter(ws::kAuthFailedIdsLimitedMetric);
  // Walks the command table, so a command added to `kAll` gets its starting series too, under the
  // label stored with the method.
  for (const auto* method : application::charging::commands::methods::kAll) {
    metrics::counter(application::charging::commands::kCommandsTotalMetric, {{"action", std::string(method->label)}});
  }
  // The null pointer only carries the type of the event variant.
  zero_event_counters(static_cast<domain::events::EventVariant*>(nullptr));
  // The statuses the event bus counts (event_bus.cpp).
  for (std::string_view status : {"started", "stopped", "billed"}) {
    metrics::counter(application::events::kTransactionsTotalMetric, {{"status", std::string(status)}});
  }
}

}  // namespace radu::server
