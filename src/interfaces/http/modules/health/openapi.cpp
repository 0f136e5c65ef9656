/*
 * Builds the API document's operation for the health route and collects the schemas its answers
 * refer to.
 */
#include "interfaces/http/modules/health/openapi.hpp"

#include "interfaces/http/modules/health/dto.hpp"
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::health {

openapi::Operation openapi_path_health_check() {
  // Comes from the same type that openapi_schemas_health_check collects, so the reference names a
  // component that is there.
  const std::string body = openapi::component_name<HealthResponse>();
  openapi::Operation op = openapi::operation("health_check");
  openapi::add_response(op, "200", "Service is healthy", body);
  openapi::add_response(op, "503", "Service is degraded", body);
  return op;
}

void openapi_schemas_health_check(openapi::SchemaPairs& pairs) {
  openapi::collect<HealthResponse, HealthResponse>(pairs);
}

}  // namespace radu::http::modules::health
