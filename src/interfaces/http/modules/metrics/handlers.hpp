#pragma once
// GET /metrics (no authentication): the Prometheus text of every metric of the process.

#include "interfaces/http/router/router.hpp"

namespace radu::http::modules::metrics {

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

Response metrics_handler(const radu::metrics::Handle& handle);

void add_routes(RouteTable& table, const ModuleContext& context);

}  // namespace radu::http::modules::metrics
