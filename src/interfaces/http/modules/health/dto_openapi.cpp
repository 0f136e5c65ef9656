/*
 * Supplies the one-line descriptions that the API document shows for the two health records; the
 * tag parameter's type alone selects which overload answers.
 */
#include "interfaces/http/modules/health/dto.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::health {

openapi::RecordFacts openapi_facts(json::tag<HealthResponse>) {
  openapi::RecordFacts f;
  f.description = "Service health response";
  return f;
}

openapi::RecordFacts openapi_facts(json::tag<ComponentHealth>) {
  openapi::RecordFacts f;
  f.description = "Component health status";
  return f;
}

}  // namespace radu::http::modules::health
