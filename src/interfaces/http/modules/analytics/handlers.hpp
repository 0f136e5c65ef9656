#pragma once
// The analytics routes, GET under /api/v1/analytics: /summary, /revenue and /energy
// (query `period`), /peak-hours (query `days`), /station-uptime. A failed read answers
// 500 with the error. Thread safety: the service is shared read-only by every request.

#include <memory>

#include "application/analytics/analytics_service.hpp"
#include "interfaces/http/router/router.hpp"

namespace radu::http::modules::analytics {

struct AnalyticsState {
  std::shared_ptr<const application::analytics::AnalyticsService> service;
};

boost::asio::awaitable<Response> analytics_summary(const AnalyticsState& state, RestRequest& request);
boost::asio::awaitable<Response> analytics_revenue(const AnalyticsState& state, RestRequest& request);
boost::asio::awaitable<Response> analytics_energy(const AnalyticsState& state, RestRequest& request);
boost::asio::awaitable<Response> analytics_peak_hours(const AnalyticsState& state, RestRequest& request);
boost::asio::awaitable<Response> analytics_station_uptime(const AnalyticsState& state, RestRequest& request);

void add_routes(RouteTable& table, const ModuleContext& context);
// The same routes over a state the caller built; `analytics_state` builds one whose
// service reads "now" from `clock` (which must outlive the router).
void add_routes(RouteTable& table, const ModuleContext& context, std::shared_ptr<const AnalyticsState> state);
std::shared_ptr<const AnalyticsState> analytics_state(const ModuleContext& context, const time::Clock& clock);

}  // namespace radu::http::modules::analytics
