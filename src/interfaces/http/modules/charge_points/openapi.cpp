/*
 * Describes the charge point, connector and password routes for the OpenAPI document. Each path
 * function builds a fresh operation, adds its parameters, body and answers, marks the
 * authentication and returns it by value. Where an operation refers to JSON types, a matching
 * schemas function collects those types into the caller's list, so the two must name the same
 * types. The statuses and texts are written by hand, separately from the handlers, so a changed
 * answer there has to be repeated here.
 */
#include "interfaces/http/modules/charge_points/openapi.hpp"

#include <string>
#include <vector>

#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::openapi {

using modules::charge_points::ChargePointDto;
using modules::charge_points::ChargePointStats;
using modules::charge_points::ConnectorDto;
using modules::charge_points::ConnectorTotalsResponse;
using modules::charge_points::CreateChargePointRequest;
using modules::charge_points::CreateConnectorRequest;
using modules::charge_points::SetPasswordRequest;
using modules::charge_points::SetPasswordResponse;
using modules::charge_points::UpdateConnectorPricingRequest;

namespace {

// Has to equal the placeholder name in the route pattern, or the documented parameter would not
// belong to the path.
constexpr std::string_view kCpDocChargePointId = "charge_point_id";
constexpr std::string_view kCpDocChargePointIdText = "Charge point ID";
constexpr std::string_view kCpDocConnectorId = "connector_id";
// The connector routes call the path's number "Connector number", the pricing, totals and
// shift routes "Connector ID".
constexpr std::string_view kCpDocConnectorNumberText = "Connector number";
// Differs from the text above in wording only; both describe the same connector_id parameter.
constexpr std::string_view kCpDocConnectorIdText = "Connector ID";
constexpr std::string_view kCpDocNotFound = "Not found";

// Gives the component name that bodies and answers refer to. It is derived from the C++ type, so
// an operation cannot misspell it, but the type must still be collected by the schemas function.
template <class T>
std::string cp_doc_name() {
  return component_name<T>();
}

// Shared by the operations whose path contains a charge point id, which keeps name and description
// the same in all of them.
void add_cp_doc_param(Operation& op) { add_path_param(op, kCpDocChargePointId, kCpDocChargePointIdText); }

// The connector number of the path: an unsigned 32-bit number.
void add_cp_connector_doc_param(Operation& op, std::string_view description) {
  // OpenAPI's int32 format is signed, so the minimum of 0 is what rules out negative numbers. Zero
  // itself is allowed by this schema.
  Schema number = of_type(Type::Integer, "int32");
  number.minimum = json::Number(0);
  // The schema is moved in and must not be used after this call.
  add_path_param(op, kCpDocConnectorId, description, std::move(number));
}

}  // namespace

// --- charge points -----------------------------------------------------------------------

Operation openapi_path_list_charge_points() {
  // The string is the operation's id in the document and matches the handler's name.
  Operation op = operation("list_charge_points");
  add_response(op, "200", "List of charge points", cp_doc_name<ApiResponse<std::vector<ChargePointDto>>>());
  // Each operation makes this call itself; one added without it would appear in the document
  // without the authentication requirement.
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_list_charge_points(SchemaPairs& pairs) {
  // Collects the same wrapped list type that the 200 answer above names; a change to one must be
  // made to the other.
  collect<ApiResponse<std::vector<ChargePointDto>>>(pairs);
}

// The conflict answer covers both ways an id can be taken: found by the handler's lookup, or
// reported by the repository when a save loses the race.
Operation openapi_path_create_charge_point() {
  Operation op = operation("create_charge_point");
  set_json_body(op, cp_doc_name<CreateChargePointRequest>());
  add_response(op, "201", "Charge point created", cp_doc_name<ApiResponse<ChargePointDto>>());
  add_response(op, "409", "Already exists");
  add_response(op, "422", "Validation error");
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_create_charge_point(SchemaPairs& pairs) {
  // Two types are needed here, the request body and the wrapped answer, because the operation
  // refers to both.
  collect<CreateChargePointRequest, ApiResponse<ChargePointDto>>(pairs);
}

Operation openapi_path_get_charge_point() {
  Operation op = operation("get_charge_point");
  add_cp_doc_param(op);
  add_response(op, "200", "Charge point details", cp_doc_name<ApiResponse<ChargePointDto>>());
  add_response(op, "404", kCpDocNotFound);
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_get_charge_point(SchemaPairs& pairs) { collect<ApiResponse<ChargePointDto>>(pairs); }

// The delete is refused with 409 while the station is connected or a transaction is
// active on it, so the document lists that answer too.
Operation openapi_path_delete_charge_point() {
  Operation op = operation("delete_charge_point");
  add_cp_doc_param(op);
  // No component is named, as the handler answers a delete with an empty success; that is also why
  // no schemas function follows.
  add_response(op, "200", "Deleted");
  add_response(op, "404", kCpDocNotFound);
  add_response(op, "409", "Charge point is connected or has an active transaction");
  require_bearer_or_api_key(op);
  return op;
}

// Takes no parameters: the counts cover the whole fleet.
Operation openapi_path_get_charge_point_stats() {
  Operation op = operation("get_charge_point_stats");
  add_response(op, "200", "Stats", cp_doc_name<ApiResponse<ChargePointStats>>());
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_get_charge_point_stats(SchemaPairs& pairs) { collect<ApiResponse<ChargePointStats>>(pairs); }

// The function name carries an extra charge_points part, while the operation id below does not.
Operation openapi_path_charge_points_get_online_charge_points() {
  Operation op = operation("get_online_charge_points");
  add_response(op, "200", "Online IDs", cp_doc_name<ApiResponse<std::vector<std::string>>>());
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_charge_points_get_online_charge_points(SchemaPairs& pairs) {
  // The answer is a plain list of id strings, so no record type of this module is involved.
  collect<ApiResponse<std::vector<std::string>>>(pairs);
}

// --- connectors --------------------------------------------------------------------------

Operation openapi_path_list_connectors() {
  Operation op = operation("list_connectors");
  add_cp_doc_param(op);
  add_response(op, "200", "List of connectors", cp_doc_name<ApiResponse<std::vector<ConnectorDto>>>());
  add_response(op, "404", kCpDocNotFound);
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_list_connectors(SchemaPairs& pairs) { collect<ApiResponse<std::vector<ConnectorDto>>>(pairs); }

// Needs both path parameters, as a connector number has meaning only within its charge point.
Operation openapi_path_get_connector() {
  Operation op = operation("get_connector");
  add_cp_doc_param(op);
  add_cp_connector_doc_param(op, kCpDocConnectorNumberText);
  add_response(op, "200", "Connector details", cp_doc_name<ApiResponse<ConnectorDto>>());
  add_response(op, "404", kCpDocNotFound);
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_get_connector(SchemaPairs& pairs) { collect<ApiResponse<ConnectorDto>>(pairs); }

// A connector number of 0, or one above the stored 32-bit range, is refused with 400.
Operation openapi_path_create_connector() {
  Operation op = operation("create_connector");
  add_cp_doc_param(op);
  set_json_body(op, cp_doc_name<CreateConnectorRequest>());
  add_response(op, "201", "Connector created", cp_doc_name<ApiResponse<ConnectorDto>>());
  add_response(op, "400", "Invalid connector number");
  add_response(op, "404", kCpDocNotFound);
  add_response(op, "409", "Already exists");
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_create_connector(SchemaPairs& pairs) {
  // The body type and the single connector answer; the latter is also what get_connector refers
  // to.
  collect<CreateConnectorRequest, ApiResponse<ConnectorDto>>(pairs);
}

// Like the charge point delete, it names no body or answer type and so has nothing to collect.
Operation openapi_path_delete_connector() {
  Operation op = operation("delete_connector");
  add_cp_doc_param(op);
  add_cp_connector_doc_param(op, kCpDocConnectorNumberText);
  add_response(op, "200", "Deleted");
  add_response(op, "404", kCpDocNotFound);
  add_response(op, "409", "Connector in use");
  require_bearer_or_api_key(op);
  return op;
}

// The 200 answer is a wrapped text, not the updated connector, so a client has to read the
// connector again to see its stored prices.
Operation openapi_path_update_connector_pricing() {
  Operation op = operation("update_connector_pricing");
  op.summary = "Update connector pricing (price per kWh + currency)";
  add_cp_doc_param(op);
  add_cp_connector_doc_param(op, kCpDocConnectorIdText);
  set_json_body(op, cp_doc_name<UpdateConnectorPricingRequest>());
  add_response(op, "200", "Pricing updated", cp_doc_name<ApiResponse<std::string>>());
  add_response(op, "404", "Charge point or connector not found");
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_update_connector_pricing(SchemaPairs& pairs) {
  collect<UpdateConnectorPricingRequest, ApiResponse<std::string>>(pairs);
}

// Has its own answer type, which holds prices and counters without the connector's status or error
// fields.
Operation openapi_path_get_connector_totals() {
  Operation op = operation("get_connector_totals");
  op.summary = "Get connector totalizers (lifetime + shift counters)";
  add_cp_doc_param(op);
  add_cp_connector_doc_param(op, kCpDocConnectorIdText);
  add_response(op, "200", "Connector totals", cp_doc_name<ApiResponse<ConnectorTotalsResponse>>());
  add_response(op, "404", kCpDocNotFound);
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_get_connector_totals(SchemaPairs& pairs) { collect<ApiResponse<ConnectorTotalsResponse>>(pairs); }

// Resets one connector, so it takes both path parameters, unlike the reset of all shifts further
// down.
Operation openapi_path_reset_connector_shift() {
  Operation op = operation("reset_connector_shift");
  op.summary = "Reset a single connector's shift counters";
  add_cp_doc_param(op);
  add_cp_connector_doc_param(op, kCpDocConnectorIdText);
  add_response(op, "200", "Shift counters reset", cp_doc_name<ApiResponse<std::string>>());
  add_response(op, "404", kCpDocNotFound);
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_reset_connector_shift(SchemaPairs& pairs) { collect<ApiResponse<std::string>>(pairs); }

// Has no path parameter and so no 404: it addresses all charge points at once, and no single one
// can be missing.
Operation openapi_path_reset_all_shifts() {
  Operation op = operation("reset_all_shifts");
  op.summary = "Reset ALL connectors' shift counters across all charge points";
  add_response(op, "200", "All shift counters reset", cp_doc_name<ApiResponse<std::string>>());
  require_bearer_or_api_key(op);
  return op;
}
// The same wrapped text type that the pricing and single reset operations collect.
void openapi_schemas_reset_all_shifts(SchemaPairs& pairs) { collect<ApiResponse<std::string>>(pairs); }

// --- passwords ---------------------------------------------------------------------------

Operation openapi_path_set_password() {
  Operation op = operation("set_password");
  add_cp_doc_param(op);
  set_json_body(op, cp_doc_name<SetPasswordRequest>());
  add_response(op, "200", "Password set successfully", cp_doc_name<ApiResponse<SetPasswordResponse>>());
  add_response(op, "404", "Charge point not found");
  add_response(op, "422", "Validation error");
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_set_password(SchemaPairs& pairs) {
  // The request type is needed only here, while the response type is shared with the removal
  // below.
  collect<SetPasswordRequest, ApiResponse<SetPasswordResponse>>(pairs);
}

// Takes no body, and answers with the same record type as setting a password.
Operation openapi_path_remove_password() {
  Operation op = operation("remove_password");
  add_cp_doc_param(op);
  add_response(op, "200", "Password removed", cp_doc_name<ApiResponse<SetPasswordResponse>>());
  add_response(op, "404", "Charge point not found");
  require_bearer_or_api_key(op);
  return op;
}
void openapi_schemas_remove_password(SchemaPairs& pairs) { collect<ApiResponse<SetPasswordResponse>>(pairs); }

}  // namespace radu::http::openapi
