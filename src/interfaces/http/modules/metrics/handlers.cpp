/*
 * Answers a metrics request with text rendered from the metrics handle when the request arrives,
 * sent under its own content type.
 */
#include "interfaces/http/modules/metrics/handlers.hpp"

#include "interfaces/http/api_response.hpp"

namespace radu::http::modules::metrics {

namespace asio = boost::asio;

Response metrics_handler(const radu::metrics::Handle& handle) {
  return make_response(Status::ok, kMetricsContentType, handle.render_text());
}

void add_routes(RouteTable& table, const ModuleContext& context) {
  // The closure owns a copy of the handle, and the coroutine reads it through that closure, so the
  // route must outlive a running request.
  table.add(Method::Get, "/metrics", [handle = context.inputs.metrics](RestRequest&) -> asio::awaitable<Response> {
    co_return metrics_handler(handle);
  });
}

}  // namespace radu::http::modules::metrics
