#pragma once
// The API document's entry of the health check: its operation and the components its
// answers refer to. Pure functions; any thread.

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::modules::health {

// GET /health: 200 and 503 with the same body, no credentials.
[[nodiscard]] openapi::Operation openapi_path_health_check();
// Both answers' bodies: "HealthResponse" and "ComponentHealth", once per answer.
void openapi_schemas_health_check(openapi::SchemaPairs& pairs);

}  // namespace radu::http::modules::health
