#pragma once
// The API document's entries of the monitoring routes. The online list's operation id
// names its module: the charge-point group has an online list of its own. Pure
// functions; any thread.

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::modules::monitoring {

[[nodiscard]] openapi::Operation openapi_path_monitoring_get_heartbeat_statuses();
void openapi_schemas_monitoring_get_heartbeat_statuses(openapi::SchemaPairs& pairs);
[[nodiscard]] openapi::Operation openapi_path_monitoring_get_connection_stats();
void openapi_schemas_monitoring_get_connection_stats(openapi::SchemaPairs& pairs);
[[nodiscard]] openapi::Operation openapi_path_monitoring_get_online_charge_points();
void openapi_schemas_monitoring_get_online_charge_points(openapi::SchemaPairs& pairs);

}  // namespace radu::http::modules::monitoring
