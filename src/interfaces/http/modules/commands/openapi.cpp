/*
 * Builds the OpenAPI entries of the remote command routes. Each operation has a pair of functions:
 * one returns the finished `Operation` by value, the other adds the record types that entry names
 * to the caller's `pairs`. An entry starts in `command_entry`, either directly or through
 * `plain_command`, and the function then adds the parameters, texts and statuses special to its
 * route. The functions share no changing state, so they can be called in any order. Statuses and
 * texts are written out by hand, so a change to what a handler answers does not reach the document
 * until it is repeated here.
 */
#include "interfaces/http/modules/commands/openapi.hpp"

#include <string>
#include <string_view>

#include "application/charging/services/device_report_store.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::commands {

namespace {

namespace oa = radu::http::openapi;
using application::charging::services::DeviceReport;
using oa::Operation;
using oa::SchemaPairs;

// Default description of the "200" answer, used where an operation passes no wording of its own to
// `plain_command`.
constexpr std::string_view kResultText = "Result";
// Fixed wording for the document. The running route answers with the longer text that includes the
// charge point's id, so the two are not expected to match.
constexpr std::string_view kNotConnectedText = "Not connected";

// Gives the name under which a record type is referred to. Bodies and answers both take their
// names from here, so a type is spelled the same way in either place.
template <class T>
std::string doc_name() {
  return oa::component_name<T>();
}

// A command entry: its id, texts, the path parameter, the two security alternatives and
// the 503 of a command not sent. The server refuses every command route without
// credentials, the four routes whose entries used to name no requirement included.
Operation command_entry(std::string_view id, std::string_view summary = {}, std::string_view description = {}) {
  // The entry must exist before anything is added to it, so this is the first step for every
  // route. Left at their defaults, `summary` and `description` are empty strings, and callers may
  // still assign them on the returned value.
  Operation op = oa::operation(id);
  op.summary = std::string(summary);
  op.description = std::string(description);
  oa::add_path_param(op, "charge_point_id", "Charge point ID");
  oa::require_bearer_or_api_key(op);
  oa::add_response(op, "503", oa::kCommandUnavailableAnswer);
  return op;
}

// The "200" answer with the envelope of payload P.
template <class P>
void answers(Operation& op, std::string_view description) {
  // `P` is the bare payload and the envelope is put on here, so callers write
  // `answers<CommandResponse>` and the entry names `ApiResponse<CommandResponse>`. Passing an
  // already wrapped type would name an envelope inside an envelope. `P` cannot be deduced from the
  // arguments and has to be written out.
  oa::add_response(op, "200", description, doc_name<ApiResponse<P>>());
}

// Kept apart from `command_entry` because some entries, such as the stored profile list and the
// device report, list no 404.
void not_connected_answer(Operation& op) { oa::add_response(op, "404", kNotConnectedText); }

// The usual entry: a JSON body, "200" with the payload's envelope and "404".
template <class Body, class P>
Operation plain_command(std::string_view id, std::string_view ok = kResultText) {
  // Only the id is passed on, so summary and description start empty; `ok` describes the "200"
  // answer and is not a summary. For example, `plain_command<ResetRequest,
  // CommandResponse>("reset_charge_point")` yields a `ResetRequest` body, a 200 "Result" with
  // `ApiResponse<CommandResponse>`, a 404 "Not connected" and the 503 from `command_entry`.
  Operation op = command_entry(id);
  oa::set_json_body(op, doc_name<Body>());
  answers<P>(op, ok);
  not_connected_answer(op);
  return op;
}

}  // namespace

// --- station control ---------------------------------------------------------------------

Operation openapi_path_remote_start() { return plain_command<RemoteStartRequest, CommandResponse>("remote_start"); }
// The types listed here must match the template arguments of the path function above, with one
// difference: the payload is wrapped in `ApiResponse` by hand. A type named in the entry but not
// collected would leave the document referring to a schema it does not define.
void openapi_schemas_remote_start(SchemaPairs& pairs) {
  oa::collect<RemoteStartRequest, ApiResponse<CommandResponse>>(pairs);
}

Operation openapi_path_remote_stop() { return plain_command<RemoteStopRequest, CommandResponse>("remote_stop"); }
void openapi_schemas_remote_stop(SchemaPairs& pairs) {
  // Many operations answer with this same envelope, so a list filled by several of these functions
  // is offered it more than once.
  oa::collect<RemoteStopRequest, ApiResponse<CommandResponse>>(pairs);
}

Operation openapi_path_reset_charge_point() {
  return plain_command<ResetRequest, CommandResponse>("reset_charge_point");
}
void openapi_schemas_reset_charge_point(SchemaPairs& pairs) {
  oa::collect<ResetRequest, ApiResponse<CommandResponse>>(pairs);
}

Operation openapi_path_unlock() { return plain_command<UnlockConnectorRequest, CommandResponse>("unlock"); }
void openapi_schemas_unlock(SchemaPairs& pairs) {
  oa::collect<UnlockConnectorRequest, ApiResponse<CommandResponse>>(pairs);
}

Operation openapi_path_change_avail() {
  return plain_command<ChangeAvailabilityRequest, CommandResponse>("change_avail");
}
void openapi_schemas_change_avail(SchemaPairs& pairs) {
  oa::collect<ChangeAvailabilityRequest, ApiResponse<CommandResponse>>(pairs);
}

Operation openapi_path_trigger_msg() {
  Operation op = plain_command<TriggerMessageRequest, CommandResponse>("trigger_msg");
  // Added on top of the usual statuses, because the trigger name is checked before anything is
  // sent: a name the handler does not know is answered with 400, not passed to the station.
  oa::add_response(op, "400", "Unknown message type");
  return op;
}
void openapi_schemas_trigger_msg(SchemaPairs& pairs) {
  oa::collect<TriggerMessageRequest, ApiResponse<CommandResponse>>(pairs);
}

// The answer has its own payload type instead of the common `CommandResponse`, so the schema
// function below must collect that envelope.
Operation openapi_path_data_transfer_handler() {
  return plain_command<DataTransferRequest, DataTransferResponse>("data_transfer_handler");
}
void openapi_schemas_data_transfer_handler(SchemaPairs& pairs) {
  oa::collect<DataTransferRequest, ApiResponse<DataTransferResponse>>(pairs);
}

// --- configuration, local list, cache ------------------------------------------------------

Operation openapi_path_get_config() {
  // Assembled step by step because `plain_command` always sets a JSON body, and this read takes
  // its input from the query.
  Operation op = command_entry("get_config");
  // Documented as one plain string, not an array, because the handler splits it itself. It cuts at
  // every comma, trims the pieces and keeps empty ones, so "a, ,b" becomes "a", "" and "b".
  oa::add_query_param(op, "keys", "Comma-separated keys", oa::string_schema());
  answers<ConfigurationResponse>(op, "Configuration");
  not_connected_answer(op);
  return op;
}
// With no request body, the answer's envelope is the only type to collect.
void openapi_schemas_get_config(SchemaPairs& pairs) { oa::collect<ApiResponse<ConfigurationResponse>>(pairs); }

Operation openapi_path_change_config() {
  return plain_command<ChangeConfigurationRequest, CommandResponse>("change_config");
}
void openapi_schemas_change_config(SchemaPairs& pairs) {
  oa::collect<ChangeConfigurationRequest, ApiResponse<CommandResponse>>(pairs);
}

Operation openapi_path_get_local_list_ver() {
  // The path parameter is the whole input here, so neither a body nor a query parameter is added.
  Operation op = command_entry("get_local_list_ver");
  answers<LocalListVersionResponse>(op, "Local list version");
  not_connected_answer(op);
  return op;
}
void openapi_schemas_get_local_list_ver(SchemaPairs& pairs) {
  oa::collect<ApiResponse<LocalListVersionResponse>>(pairs);
}

Operation openapi_path_send_local_list() {
  Operation op = plain_command<SendLocalListRequest, SendLocalListResponse>("send_local_list");
  // Covers input refused before the command goes out, such as an `update_type` other than 'Full'
  // or 'Differential'.
  oa::add_response(op, "400", "Invalid request");
  return op;
}
void openapi_schemas_send_local_list(SchemaPairs& pairs) {
  oa::collect<SendLocalListRequest, ApiResponse<SendLocalListResponse>>(pairs);
}

Operation openapi_path_clear_auth_cache() {
  // A command without a body: it changes the station's cache, yet needs nothing beyond the charge
  // point's id, so `plain_command` does not fit.
  Operation op = command_entry("clear_auth_cache");
  answers<CommandResponse>(op, kResultText);
  not_connected_answer(op);
  return op;
}
void openapi_schemas_clear_auth_cache(SchemaPairs& pairs) { oa::collect<ApiResponse<CommandResponse>>(pairs); }

// --- charging profiles, composite schedule, transaction status ------------------------------

Operation openapi_path_clear_charging_profile() {
  return plain_command<ClearChargingProfileRequest, CommandResponse>("clear_charging_profile");
}
void openapi_schemas_clear_charging_profile(SchemaPairs& pairs) {
  oa::collect<ClearChargingProfileRequest, ApiResponse<CommandResponse>>(pairs);
}

// 500 as well: the station took the profile and its stored copy could not be written.
Operation openapi_path_set_charging_profile() {
  Operation op = plain_command<SetChargingProfileRequest, CommandResponse>("set_charging_profile");
  oa::add_response(op, "400", "Invalid charging profile JSON");
  oa::add_response(op, "503", "Charging profile set on the charge point, but the stored profile was not saved");
  return op;
}
void openapi_schemas_set_charging_profile(SchemaPairs& pairs) {
  oa::collect<SetChargingProfileRequest, ApiResponse<CommandResponse>>(pairs);
}

Operation openapi_path_list_charging_profiles() {
  // Reads stored copies, so the entry has no 404 for a station that is not connected.
  Operation op = command_entry("list_charging_profiles", "List stored charging profiles for a charge point (from DB).");
  // The default of true stands only in the description; the schema passed here carries just the
  // type. If the handler's default changes, this text has to change with it.
  oa::add_query_param(op, "active_only", "Return only active profiles (default: true)", oa::of_type(oa::Type::Boolean));
  answers<ChargingProfileListResponse>(op, "Stored charging profiles");
  // `command_entry` has already added a 503 worded for a command not sent. This call names the
  // same status again, after it, with the cause that applies to a database read.
  oa::add_response(op, "503", "Database error");
  return op;
}
void openapi_schemas_list_charging_profiles(SchemaPairs& pairs) {
  oa::collect<ApiResponse<ChargingProfileListResponse>>(pairs);
}

// 400 as well: an empty `profile_ids` list.
Operation openapi_path_get_charging_profiles_handler() {
  // The first string is the operation id, which client generators commonly turn into a method
  // name, so changing it can break generated clients. It need not equal the C++ handler's name,
  // which is `request_charging_profiles`.
  Operation op = plain_command<GetChargingProfilesHttpRequest, GetChargingProfilesHttpResponse>(
      "get_charging_profiles_handler", "GetChargingProfiles result");
  // Assigned afterwards because `plain_command` has no parameter for a summary.
  op.summary = "Request the charge point to report its installed charging profiles (v2.0.1 only).";
  oa::add_response(op, "400", "Invalid request (empty profile_ids list or invalid filter)");
  return op;
}
void openapi_schemas_get_charging_profiles_handler(SchemaPairs& pairs) {
  oa::collect<GetChargingProfilesHttpRequest, ApiResponse<GetChargingProfilesHttpResponse>>(pairs);
}

Operation openapi_path_get_composite_schedule() {
  return plain_command<GetCompositeScheduleRequest, GetCompositeScheduleResponse>("get_composite_schedule");
}
void openapi_schemas_get_composite_schedule(SchemaPairs& pairs) {
  oa::collect<GetCompositeScheduleRequest, ApiResponse<GetCompositeScheduleResponse>>(pairs);
}

Operation openapi_path_get_transaction_status() {
  // The second argument describes the "200" answer; the summary is set separately below.
  Operation op = plain_command<GetTransactionStatusRequest, GetTransactionStatusResponse>("get_transaction_status",
                                                                                          "Transaction status");
  op.summary = "Ask the charge point whether a transaction is ongoing and if messages are queued.";
  return op;
}
void openapi_schemas_get_transaction_status(SchemaPairs& pairs) {
  oa::collect<GetTransactionStatusRequest, ApiResponse<GetTransactionStatusResponse>>(pairs);
}

// --- device model variables (2.0.1) ------------------------------------------------------------

// 400 as well: an empty `variables` list, or a station on OCPP 1.6.
Operation openapi_path_get_variables() {
  Operation op = plain_command<GetVariablesRequest, GetVariablesResponse>("get_variables", "Variable results");
  op.summary = "Read device model variables of a charge point (v2.0.1 only).";
  // Adjacent literals join into one string, so the space before the first closing quote keeps
  // "refused" and the bracket apart.
  op.description =
      "Sends GetVariables with the listed components and variables. A charge point on OCPP 1.6 is refused "
      "(its keys are read with GET /charge-points/{id}/configuration).";
  oa::add_response(op, "400", "Invalid request (empty variables list), or a charge point on OCPP 1.6");
  return op;
}
void openapi_schemas_get_variables(SchemaPairs& pairs) {
  oa::collect<GetVariablesRequest, ApiResponse<GetVariablesResponse>>(pairs);
}

// 400 as well: an empty `variables` list, or a station on OCPP 1.6.
Operation openapi_path_set_variables() {
  Operation op = plain_command<SetVariablesRequest, SetVariablesResponse>("set_variables", "Variable results");
  op.summary = "Set device model variables of a charge point (v2.0.1 only).";
  op.description =
      "Sends SetVariables with the listed components, variables and values. A charge point on OCPP 1.6 is "
      "refused (its keys are changed with PUT /charge-points/{id}/configuration).";
  // One entry covers both causes, since a status code has a single description in OpenAPI. The
  // wording therefore has to name each of them.
  oa::add_response(op, "400", "Invalid request (empty variables list), or a charge point on OCPP 1.6");
  return op;
}
void openapi_schemas_set_variables(SchemaPairs& pairs) {
  oa::collect<SetVariablesRequest, ApiResponse<SetVariablesResponse>>(pairs);
}

// --- firmware, diagnostics, reports (no 404 entry) --------------------------------------------

Operation openapi_path_update_firmware() {
  // Starts from `command_entry` because `plain_command` would add the 404 that this group leaves
  // out. Body and "200" answer are then added by hand.
  Operation op = command_entry("update_firmware", "Instruct a charge point to download and install firmware.");
  oa::set_json_body(op, doc_name<UpdateFirmwareRequest>());
  answers<UpdateFirmwareResponse>(op, "Firmware update accepted");
  return op;
}
void openapi_schemas_update_firmware(SchemaPairs& pairs) {
  oa::collect<UpdateFirmwareRequest, ApiResponse<UpdateFirmwareResponse>>(pairs);
}

Operation openapi_path_get_diagnostics() {
  // One route serves both protocol versions, so the description names the message sent for each;
  // the request and answer records are the same for both.
  Operation op = command_entry("get_diagnostics", "Request diagnostics or log upload from a charge point.",
                               "v1.6: sends GetDiagnostics. v2.0.1: sends GetLog.");
  oa::set_json_body(op, doc_name<GetDiagnosticsRequest>());
  answers<GetDiagnosticsResponse>(op, "Diagnostics request accepted");
  return op;
}
void openapi_schemas_get_diagnostics(SchemaPairs& pairs) {
  oa::collect<GetDiagnosticsRequest, ApiResponse<GetDiagnosticsResponse>>(pairs);
}

Operation openapi_path_request_base_report() {
  // The "200" confirms only that the request was accepted. The report arrives later in separate
  // messages, so the description points to the route that reads it. The line feed is part of the
  // published text.
  Operation op = command_entry("request_base_report", "Request a base report from a v2.0.1 charge point.",
                               "The charge point will asynchronously send NotifyReport messages.\n"
                               "Use GET /charge-points/{id}/report to retrieve the assembled report.");
  oa::set_json_body(op, doc_name<GetBaseReportRequest>());
  answers<GetBaseReportResponse>(op, "Report request accepted");
  // Both cases are refused before anything is sent: a base the handler does not know, and a
  // station whose protocol version has no such command.
  oa::add_response(op, "400", "Unknown report base, or a charge point on OCPP 1.6");
  return op;
}
void openapi_schemas_request_base_report(SchemaPairs& pairs) {
  oa::collect<GetBaseReportRequest, ApiResponse<GetBaseReportResponse>>(pairs);
}

Operation openapi_path_get_device_report() {
  Operation op =
      command_entry("get_device_report", "Retrieve the latest device report for a charge point.",
                    "Reports are assembled from NotifyReport messages received after a GetBaseReport command.");
  // The `int32` format limits the documented range to -2147483648 through 2147483647. Leaving the
  // parameter out selects the latest report.
  oa::add_query_param(op, "request_id", "Specific report request_id (optional, defaults to latest)",
                      oa::of_type(oa::Type::Integer, "int32"));
  answers<DeviceReport>(op, "Device report");
  oa::add_response(op, "503", oa::kUnavailableAnswer);  // nothing is sent to the station
  return op;
}
// `DeviceReport` comes from the application layer, not from this module's own records, so a change
// to that type also changes the published schema.
void openapi_schemas_get_device_report(SchemaPairs& pairs) { oa::collect<ApiResponse<DeviceReport>>(pairs); }

// --- monitoring ---------------------------------------------------------------------------------

// 400 as well: an empty `monitors` list.
Operation openapi_path_set_variable_monitoring_handler() {
  Operation op = plain_command<SetVariableMonitoringRequest, SetVariableMonitoringResponse>(
      "set_variable_monitoring_handler", "Monitoring set results");
  op.summary = "Configure variable monitors on a charge point (v2.0.1 only).";
  op.description = "Sends a SetVariableMonitoring command with one or more monitor descriptors.";
  // Covers the list as a whole and its single items: an empty list and one invalid monitor both
  // lead to 400.
  oa::add_response(op, "400", "Invalid request (empty monitors list or invalid monitor)");
  return op;
}
void openapi_schemas_set_variable_monitoring_handler(SchemaPairs& pairs) {
  oa::collect<SetVariableMonitoringRequest, ApiResponse<SetVariableMonitoringResponse>>(pairs);
}

Operation openapi_path_set_monitoring_base_handler() {
  // Unlike its two neighbours, this request carries no list that could be empty, and the entry
  // adds no 400.
  Operation op = plain_command<SetMonitoringBaseRequest, SetMonitoringBaseResponse>("set_monitoring_base_handler",
                                                                                    "Monitoring base result");
  op.summary = "Set the monitoring base level on a charge point (v2.0.1 only).";
  op.description = "Controls which monitors are active: All, FactoryDefault, or HardWiredOnly.";
  return op;
}
void openapi_schemas_set_monitoring_base_handler(SchemaPairs& pairs) {
  oa::collect<SetMonitoringBaseRequest, ApiResponse<SetMonitoringBaseResponse>>(pairs);
}

// 400 as well: an empty `ids` list.
Operation openapi_path_clear_variable_monitoring_handler() {
  Operation op = plain_command<ClearVariableMonitoringRequest, ClearVariableMonitoringResponse>(
      "clear_variable_monitoring_handler", "Clear monitoring results");
  op.summary = "Clear variable monitors on a charge point (v2.0.1 only).";
  op.description = "Removes monitors by their IDs.";
  // An empty list is refused, so it cannot be used as a way to say "clear every monitor".
  oa::add_response(op, "400", "Invalid request (empty ids list)");
  return op;
}
void openapi_schemas_clear_variable_monitoring_handler(SchemaPairs& pairs) {
  oa::collect<ClearVariableMonitoringRequest, ApiResponse<ClearVariableMonitoringResponse>>(pairs);
}

}  // namespace radu::http::modules::commands
