/*
 * Describes the metrics route by hand; its answer names no component, because the body is plain
 * text and has no JSON record behind it.
 */
#include "interfaces/http/modules/metrics/openapi.hpp"

#include "interfaces/http/openapi/builders.hpp"

namespace radu::http::modules::metrics {

openapi::Operation openapi_path_metrics() {
  openapi::Operation op = openapi::operation("metrics");
  op.summary = "Prometheus metrics of the server, in the text exposition format.";
  openapi::add_response(op, "200", "The metrics (text/plain)");
  return op;
}

}  // namespace radu::http::modules::metrics
