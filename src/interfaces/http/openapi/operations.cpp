/*
 * Describes the REST routes for health, authentication, API keys, charge points and monitoring as
 * OpenAPI operations. A route's path function returns a fresh `Operation` that refers to body
 * types by component name, and its schemas function appends the types behind those names to the
 * caller's pair list. The path, HTTP method and tag are not set here: they come from the operation
 * table, through which the document builder calls both functions. The two halves must name the
 * same types, because a type named only in the operation relies on the component table to give its
 * reference a target. No function keeps state between calls.
 */
#include "interfaces/http/openapi/operations.hpp"

#include <string>
#include <vector>

#include "application/charging/services/device_report_store.hpp"
#include "interfaces/http/modules/api_keys/dto.hpp"
#include "interfaces/http/modules/auth/dto.hpp"
#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/health/dto.hpp"
#include "interfaces/http/modules/monitoring/dto.hpp"
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::openapi {

namespace auth = modules::auth;
namespace keys = modules::api_keys;
namespace cp = modules::charge_points;
namespace cmd = modules::commands;
namespace mon = modules::monitoring;
using application::charging::services::DeviceReport;
using modules::health::HealthResponse;

namespace {
// OpenAPI ties a path parameter to its template by name, so this text must equal the placeholder
// in the route's path, braces excluded.
constexpr std::string_view kChargePointId = "charge_point_id";
constexpr std::string_view kChargePointIdText = "Charge point ID";

// Takes the component name from the C++ type, so a reference follows the type and no name is
// spelled by hand in the operations below.
template <class T>
std::string name() {
  return component_name<T>();
}
}  // namespace

// --- health ------------------------------------------------------------------------------

Operation openapi_path_health_check() {
  Operation op = operation("health_check");
  // Both outcomes carry the same body type, so a degraded service still answers with a full health
  // report.
  add_response(op, "200", "Service is healthy", name<HealthResponse>());
  add_response(op, "503", "Service is degraded", name<HealthResponse>());
  return op;
}
// The type is listed once for each of the two answers. The pair list allows repeats, and the later
// merge by name leaves one component.
void openapi_schemas_health_check(SchemaPairs& pairs) { collect<HealthResponse, HealthResponse>(pairs); }

// --- authentication ----------------------------------------------------------------------

Operation openapi_path_login() {
  Operation op = operation("login");
  set_json_body(op, name<auth::LoginRequest>());
  add_response(op, "200", "Successful login", name<ApiResponse<auth::LoginResponse>>());
  // Login sets no security requirement, so `add_protected_answers` does not apply and this 401 has
  // to be entered by hand.
  add_response(op, "401", "Invalid credentials");
  return op;
}
void openapi_schemas_login(SchemaPairs& pairs) {
  collect<auth::LoginRequest, ApiResponse<auth::LoginResponse>>(pairs);
}

Operation openapi_path_register() {
  Operation op = operation("register");
  set_json_body(op, name<auth::RegisterRequest>());
  add_response(op, "201", "User created", name<ApiResponse<auth::UserInfo>>());
  add_response(op, "400", "Validation error");
  add_response(op, "409", "User already exists");
  return op;
}
// `ApiResponse<auth::UserInfo>` is also collected for the current user route. Both entries fall
// under one name, and the last one merged stays.
void openapi_schemas_register(SchemaPairs& pairs) {
  collect<auth::RegisterRequest, ApiResponse<auth::UserInfo>>(pairs);
}

Operation openapi_path_get_current_user() {
  Operation op = operation("get_current_user");
  add_response(op, "200", "Current user info", name<ApiResponse<auth::UserInfo>>());
  // The builder adds a protected route's standard answers only for statuses still missing, so this
  // wording of the 401 is kept.
  add_response(op, "401", "Not authenticated");
  require_bearer(op);
  return op;
}
void openapi_schemas_get_current_user(SchemaPairs& pairs) { collect<ApiResponse<auth::UserInfo>>(pairs); }

Operation openapi_path_change_password() {
  Operation op = operation("change_password");
  set_json_body(op, name<auth::ChangePasswordRequest>());
  // Success names no body type, which is why the collector below lists the request alone.
  add_response(op, "200", "Password changed");
  add_response(op, "400", "New password too short");
  add_response(op, "401", "Invalid current password");
  // The requirement also decides the final answers: with it the builder adds 403, 429 and 503 to
  // the 200, 400 and 401 above. Without it those three would be missing.
  require_bearer(op);
  return op;
}
void openapi_schemas_change_password(SchemaPairs& pairs) { collect<auth::ChangePasswordRequest>(pairs); }

// --- API keys ----------------------------------------------------------------------------

Operation openapi_path_create_api_key() {
  Operation op = operation("create_api_key");
  set_json_body(op, name<keys::CreateApiKeyRequest>());
  add_response(op, "201", "API key created", name<ApiResponse<keys::CreatedApiKeyResponse>>());
  add_response(op, "401", "Unauthorized");
  // Only the bearer requirement is set for the key management routes, unlike the charge point and
  // monitoring reads, which also take an API key.
  require_bearer(op);
  return op;
}
void openapi_schemas_create_api_key(SchemaPairs& pairs) {
  collect<keys::CreateApiKeyRequest, ApiResponse<keys::CreatedApiKeyResponse>>(pairs);
}

Operation openapi_path_list_api_keys() {
  Operation op = operation("list_api_keys");
  add_response(op, "200", "List of API keys", name<ApiResponse<std::vector<keys::ApiKeyResponse>>>());
  add_response(op, "401", "Unauthorized");
  require_bearer(op);
  return op;
}
void openapi_schemas_list_api_keys(SchemaPairs& pairs) {
  collect<ApiResponse<std::vector<keys::ApiKeyResponse>>>(pairs);
}

// Has no schemas function, since neither a request body nor an answer here names a component type.
// Its table row therefore carries no collector.
Operation openapi_path_revoke_api_key() {
  Operation op = operation("revoke_api_key");
  add_path_param(op, "id", "API key ID");
  add_response(op, "200", "API key revoked");
  add_response(op, "404", "Not found");
  require_bearer(op);
  return op;
}

// --- charge points -----------------------------------------------------------------------

Operation openapi_path_list_charge_points() {
  Operation op = operation("list_charge_points");
  // No 401 is entered here or in the other reads below. For example, `get_charge_point` sets 200
  // and 404 and ends up with 200, 401, 403, 404, 429 and 503 once the builder has filled in the
  // protected answers.
  add_response(op, "200", "List of charge points", name<ApiResponse<std::vector<cp::ChargePointDto>>>());
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_list_charge_points(SchemaPairs& pairs) {
  collect<ApiResponse<std::vector<cp::ChargePointDto>>>(pairs);
}

Operation openapi_path_get_charge_point() {
  Operation op = operation("get_charge_point");
  add_path_param(op, kChargePointId, kChargePointIdText);
  add_response(op, "200", "Charge point details", name<ApiResponse<cp::ChargePointDto>>());
  add_response(op, "404", "Not found");
  require_bearer_or_api_key(op);
  return op;
}
// The wrapper around one charge point and the wrapper around a list are different types, so each
// route collects its own.
void openapi_schemas_get_charge_point(SchemaPairs& pairs) { collect<ApiResponse<cp::ChargePointDto>>(pairs); }

Operation openapi_path_get_charge_point_stats() {
  Operation op = operation("get_charge_point_stats");
  add_response(op, "200", "Stats", name<ApiResponse<cp::ChargePointStats>>());
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_get_charge_point_stats(SchemaPairs& pairs) {
  collect<ApiResponse<cp::ChargePointStats>>(pairs);
}

// The two online lists need ids of their own, unique in the document.
Operation openapi_path_charge_points_get_online_charge_points() {
  // This id goes without the area prefix that the function name has. The monitoring counterpart
  // carries it, which keeps the two ids apart.
  Operation op = operation("get_online_charge_points");
  add_response(op, "200", "Online IDs", name<ApiResponse<std::vector<std::string>>>());
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_charge_points_get_online_charge_points(SchemaPairs& pairs) {
  collect<ApiResponse<std::vector<std::string>>>(pairs);
}

// --- monitoring --------------------------------------------------------------------------

Operation openapi_path_monitoring_get_heartbeat_statuses() {
  Operation op = operation("get_heartbeat_statuses");
  add_response(op, "200", "Heartbeat statuses", name<ApiResponse<std::vector<mon::HeartbeatStatusDto>>>());
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_monitoring_get_heartbeat_statuses(SchemaPairs& pairs) {
  collect<ApiResponse<std::vector<mon::HeartbeatStatusDto>>>(pairs);
}

Operation openapi_path_monitoring_get_connection_stats() {
  Operation op = operation("get_connection_stats");
  add_response(op, "200", "Connection stats", name<ApiResponse<mon::ConnectionStatsDto>>());
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_monitoring_get_connection_stats(SchemaPairs& pairs) {
  collect<ApiResponse<mon::ConnectionStatsDto>>(pairs);
}

Operation openapi_path_monitoring_get_online_charge_points() {
  Operation op = operation("monitoring_get_online_charge_points");
  add_response(op, "200", "Online charge point IDs", name<ApiResponse<std::vector<std::string>>>());
  require_bearer_or_api_key(op);
  return op;
}
// Collects the same wrapper type as the online list under charge points, so both routes share one
// component and a change to its schema shows in both.
void openapi_schemas_monitoring_get_online_charge_points(SchemaPairs& pairs) {
  collect<ApiResponse<std::vector<std::string>>>(pairs);
}

}  // namespace radu::http::openapi
