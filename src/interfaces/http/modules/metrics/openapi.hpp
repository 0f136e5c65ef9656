#pragma once
// The API document's entry of the metrics route. Pure function; any thread.

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::modules::metrics {

// GET /metrics: 200 with the Prometheus text, no credentials.
[[nodiscard]] openapi::Operation openapi_path_metrics();

}  // namespace radu::http::modules::metrics
