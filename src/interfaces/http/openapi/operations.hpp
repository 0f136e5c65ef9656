#pragma once
// Operation builders and per-operation collectors of the API document that the builder
// calls (document.cpp). Each builder returns one operation without tags; each collector
// appends the (name, schema) pairs of the records its operation's body and answers refer
// to. Pure functions; any thread.

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::openapi {

#define RADU_OPENAPI_OPERATION(name)     \
  [[nodiscard]] Operation openapi_path_##name(); \
  void openapi_schemas_##name(SchemaPairs& pairs);

RADU_OPENAPI_OPERATION(health_check)
RADU_OPENAPI_OPERATION(login)
RADU_OPENAPI_OPERATION(register)
RADU_OPENAPI_OPERATION(get_current_user)
RADU_OPENAPI_OPERATION(change_password)
RADU_OPENAPI_OPERATION(create_api_key)
RADU_OPENAPI_OPERATION(list_api_keys)
RADU_OPENAPI_OPERATION(list_charge_points)
RADU_OPENAPI_OPERATION(get_charge_point)
RADU_OPENAPI_OPERATION(get_charge_point_stats)
RADU_OPENAPI_OPERATION(charge_points_get_online_charge_points)
RADU_OPENAPI_OPERATION(monitoring_get_heartbeat_statuses)
RADU_OPENAPI_OPERATION(monitoring_get_connection_stats)
RADU_OPENAPI_OPERATION(monitoring_get_online_charge_points)
#undef RADU_OPENAPI_OPERATION

// Revoking an API key answers without a body: no collector.
[[nodiscard]] Operation openapi_path_revoke_api_key();

}  // namespace radu::http::openapi
