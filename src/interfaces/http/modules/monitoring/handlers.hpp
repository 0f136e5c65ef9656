#pragma once
// The monitoring routes, GET under /api/v1/monitoring: /heartbeats (one status line per
// stored charge point), /stats (total, online, offline, stale) and /online (the ids of
// the live sessions), all answered by the heartbeat monitor. Every answer is 200: a
// failed read is the envelope with `success` false and the error.
//
// Thread safety: the state is shared read-only by every request.

#include <memory>

#include "interfaces/http/router/router.hpp"

namespace radu::http::modules::monitoring {

struct MonitoringState {
  std::shared_ptr<application::charging::services::HeartbeatMonitor> monitor;
};

boost::asio::awaitable<Response> get_heartbeat_statuses(const MonitoringState& state, RestRequest& request);
boost::asio::awaitable<Response> get_connection_stats(const MonitoringState& state, RestRequest& request);
boost::asio::awaitable<Response> get_online_charge_points(const MonitoringState& state, RestRequest& request);

void add_routes(RouteTable& table, const ModuleContext& context);
// The same routes over a state the caller built (tests pass a monitor with their clock).
void add_routes(RouteTable& table, const ModuleContext& context, std::shared_ptr<const MonitoringState> state);

}  // namespace radu::http::modules::monitoring
