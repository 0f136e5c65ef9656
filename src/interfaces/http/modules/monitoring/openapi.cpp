/*
 * Describes the monitoring routes for the API document, with an operation builder and a schema
 * collector for each. The builder refers to a component by the name derived from a C++ type, and
 * the collector supplies the schemas of that type. Both must therefore name the same ApiResponse
 * instantiation, and a changed answer type has to be changed in both.
 */
#include "interfaces/http/modules/monitoring/openapi.hpp"

#include <string>
#include <vector>

#include "interfaces/http/modules/monitoring/dto.hpp"
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::monitoring {

openapi::Operation openapi_path_monitoring_get_heartbeat_statuses() {
  openapi::Operation op = openapi::operation("get_heartbeat_statuses");
  // The name is derived from the whole envelope type, so the list of statuses has a component of
  // its own, distinct from an envelope around a single status.
  openapi::add_response(op, "200", "Heartbeat statuses",
                        openapi::component_name<ApiResponse<std::vector<HeartbeatStatusDto>>>());
  openapi::add_response(op, "503", "The charge points could not be read");
  openapi::require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_monitoring_get_heartbeat_statuses(openapi::SchemaPairs& pairs) {
  openapi::collect<ApiResponse<std::vector<HeartbeatStatusDto>>>(pairs);
}

openapi::Operation openapi_path_monitoring_get_connection_stats() {
  openapi::Operation op = openapi::operation("get_connection_stats");
  openapi::add_response(op, "200", "Connection stats", openapi::component_name<ApiResponse<ConnectionStatsDto>>());
  openapi::add_response(op, "503", "The charge points could not be read");
  openapi::require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_monitoring_get_connection_stats(openapi::SchemaPairs& pairs) {
  // Same type as in the builder above; with another one the operation would refer to a component
  // this collector does not supply.
  openapi::collect<ApiResponse<ConnectionStatsDto>>(pairs);
}

openapi::Operation openapi_path_monitoring_get_online_charge_points() {
  openapi::Operation op = openapi::operation("monitoring_get_online_charge_points");
  // The ids are bare strings, so the envelope wraps a list of std::string and no record is
  // declared for it.
  openapi::add_response(op, "200", "Online charge point IDs",
                        openapi::component_name<ApiResponse<std::vector<std::string>>>());
  openapi::require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_monitoring_get_online_charge_points(openapi::SchemaPairs& pairs) {
  openapi::collect<ApiResponse<std::vector<std::string>>>(pairs);
}

}  // namespace radu::http::modules::monitoring
