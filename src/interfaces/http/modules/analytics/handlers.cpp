/*
 * Answers the analytics reads: a handler parses its query record if it has one, awaits one call on
 * the shared service and passes the result to a common template that picks the error or success
 * response. The service is built once from the context's database and session registry plus a
 * clock. The state holding it is shared by the route lambdas, which keep it alive.
 */
#include "interfaces/http/modules/analytics/handlers.hpp"

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/modules/analytics/dto.hpp"

namespace radu::http::modules::analytics {

namespace asio = boost::asio;

namespace {

template <class T>
Response answer(const db::RepoResult<T>& r) {
  // The error test must come first, since dereferencing a result that holds an error is undefined.
  if (!r) return api_error(r.error());
  return api_success(*r);
}

}  // namespace

asio::awaitable<Response> analytics_summary(const AnalyticsState& state, RestRequest&) {
  co_return answer(co_await state.service->summary());
}

asio::awaitable<Response> analytics_revenue(const AnalyticsState& state, RestRequest& request) {
  auto query = read_query<AnalyticsPeriodQuery>(request);
  // A query that does not parse ends here with the reader's own response, so the service is not
  // called.
  if (!query) co_return std::move(query).error();
  co_return answer(co_await state.service->revenue(std::move(query->period)));
}

asio::awaitable<Response> analytics_energy(const AnalyticsState& state, RestRequest& request) {
  auto query = read_query<AnalyticsPeriodQuery>(request);
  if (!query) co_return std::move(query).error();
  co_return answer(co_await state.service->energy(std::move(query->period)));
}

asio::awaitable<Response> analytics_peak_hours(const AnalyticsState& state, RestRequest& request) {
  auto query = read_query<PeakHoursQuery>(request);
  if (!query) co_return std::move(query).error();
  co_return answer(co_await state.service->peak_hours(query->days));
}

asio::awaitable<Response> analytics_station_uptime(const AnalyticsState& state, RestRequest&) {
  co_return answer(co_await state.service->station_uptime());
}

void add_routes(RouteTable& table, const ModuleContext& context, std::shared_ptr<const AnalyticsState> state) {
  RouteGroup g(table, "/api/v1/analytics", context.auth);
  // The handler coroutine takes the state by reference, so the shared_ptr captured by value here
  // is what keeps the state alive while a request is suspended.
  g.get("/summary", [state](RestRequest& r) { return analytics_summary(*state, r); });
  g.get("/revenue", [state](RestRequest& r) { return analytics_revenue(*state, r); });
  g.get("/energy", [state](RestRequest& r) { return analytics_energy(*state, r); });
  g.get("/peak-hours", [state](RestRequest& r) { return analytics_peak_hours(*state, r); });
  g.get("/station-uptime", [state](RestRequest& r) { return analytics_station_uptime(*state, r); });
}

void add_routes(RouteTable& table, const ModuleContext& context) {
  // Binds the routes to the system clock; the three-argument overload accepts a state built over
  // another one.
  add_routes(table, context, analytics_state(context, time::system_clock()));
}

std::shared_ptr<const AnalyticsState> analytics_state(const ModuleContext& context, const time::Clock& clock) {
  auto service = std::make_shared<const application::analytics::AnalyticsService>(
      context.inputs.db, context.inputs.session_registry, clock);
  return std::make_shared<const AnalyticsState>(AnalyticsState{std::move(service)});
}

}  // namespace radu::http::modules::analytics
