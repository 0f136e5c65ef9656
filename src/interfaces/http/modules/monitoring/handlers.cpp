/*
 * Turns the heartbeat monitor's results into JSON envelopes. The two reads that can fail are
 * awaited and checked before their values are used, while the online list goes into the envelope
 * directly. Domain values are converted to the records of dto.hpp here, so times and statuses
 * leave as text. The routes share one immutable state.
 */
#include "interfaces/http/modules/monitoring/handlers.hpp"

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/modules/monitoring/dto.hpp"
#include "shared/time/format.hpp"

namespace radu::http::modules::monitoring {

namespace asio = boost::asio;

asio::awaitable<Response> get_heartbeat_statuses(const MonitoringState& state, RestRequest&) {
  auto statuses = co_await state.monitor->get_all_statuses();
  if (!statuses) co_return api_error(statuses.error());
  std::vector<HeartbeatStatusDto> out;
  out.reserve(statuses->size());
  for (auto& s : *statuses) {
    HeartbeatStatusDto dto;
    // Moving the id out is fine because the list is local to this request and the id is not read
    // from it again.
    dto.charge_point_id = std::move(s.charge_point_id);
    if (s.last_heartbeat) dto.last_heartbeat = time::format_db(*s.last_heartbeat);
    // Must follow the line above: it copies the formatted text, or the absence of one.
    dto.last_seen = dto.last_heartbeat;
    dto.is_connected = s.is_connected;
    dto.status = std::string(domain::to_text(s.status));
    dto.seconds_since_heartbeat = s.seconds_since_heartbeat;
    out.push_back(std::move(dto));
  }
  co_return api_success(out);
}

asio::awaitable<Response> get_connection_stats(const MonitoringState& state, RestRequest&) {
  auto stats = co_await state.monitor->get_connection_stats();
  if (!stats) co_return api_error(stats.error());
  co_return api_success(ConnectionStatsDto{stats->total, stats->online, stats->offline, stats->stale});
}

asio::awaitable<Response> get_online_charge_points(const MonitoringState& state, RestRequest&) {
  co_return api_success(state.monitor->get_online_charge_points());
}

void add_routes(RouteTable& table, const ModuleContext& context) {
  add_routes(table, context,
             std::make_shared<const MonitoringState>(MonitoringState{context.inputs.heartbeat_monitor}));
}

void add_routes(RouteTable& table, const ModuleContext& context, std::shared_ptr<const MonitoringState> state) {
  // The group is given the context's authentication, unlike the metrics route, which is added to
  // the table directly.
  RouteGroup g(table, "/api/v1/monitoring", context.auth);
  // The handler coroutine keeps a reference to the state, not a share of it; the shared_ptr in the
  // stored closure is what keeps that reference valid while the request runs.
  g.get("/heartbeats", [state](RestRequest& r) { return get_heartbeat_statuses(*state, r); });
  g.get("/stats", [state](RestRequest& r) { return get_connection_stats(*state, r); });
  g.get("/online", [state](RestRequest& r) { return get_online_charge_points(*state, r); });
}

}  // namespace radu::http::modules::monitoring
