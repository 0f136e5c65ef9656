#pragma once
// The request and response records of the remote command routes (station control,
// local list, firmware and diagnostics, charging profiles, device model and monitoring).
// Choice members (reset kind, availability, trigger, purposes, bases, monitor types) are
// free text, interpreted by the endpoints.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/charging/commands/command_records.hpp"
#include "shared/json/record.hpp"
#include "shared/json/value.hpp"

// The command records (application/charging/commands/command_records.hpp) that the routes
// read or answer as they are, with no REST record of their own. Their member tables, and
// their API document facts (at the end of this file), are declared in the records'
// namespace, where argument-dependent lookup finds them; each table names its record as
// the API document does, and the routes' namespace below has that name as an alias.
namespace radu::application::charging::commands {

constexpr auto json_describe(json::tag<DataTransferResult>) {
  using T = DataTransferResult;
  return json::record("DataTransferResponse", json::member("status", &T::status), json::member("data", &T::data));
}

constexpr auto json_describe(json::tag<TransactionStatusResult>) {
  using T = TransactionStatusResult;
  return json::record("GetTransactionStatusResponse", json::member("ongoing_indicator", &T::ongoing_indicator),
                      json::member("messages_in_queue", &T::messages_in_queue));
}

constexpr auto json_describe(json::tag<LocalListEntry>) {
  using T = LocalListEntry;
  return json::record("AuthorizationEntryDto", json::member("id_tag", &T::id_tag), json::member("status", &T::status),
                      json::member("expiry_date", &T::expiry_date), json::member("parent_id_tag", &T::parent_id_tag));
}

constexpr auto json_describe(json::tag<DiagnosticsResult>) {
  using T = DiagnosticsResult;
  return json::record("GetDiagnosticsResponse", json::member("status", &T::status),
                      json::member("filename", &T::filename));
}

constexpr auto json_describe(json::tag<VariableSelector>) {
  using T = VariableSelector;
  return json::record("VariableSelector", json::member("component", &T::component),
                      json::member("variable", &T::variable));
}

constexpr auto json_describe(json::tag<VariableAssignment>) {
  using T = VariableAssignment;
  return json::record("VariableAssignment", json::member("component", &T::component),
                      json::member("variable", &T::variable), json::member("value", &T::value));
}

constexpr auto json_describe(json::tag<MonitorDescriptor>) {
  using T = MonitorDescriptor;
  return json::record("MonitorDescriptorDto", json::member("component", &T::component),
                      json::member("variable", &T::variable), json::member("monitor_type", &T::monitor_type),
                      json::member("value", &T::value), json::member("severity", &T::severity),
                      json::member("transaction", &T::transaction), json::member("id", &T::id));
}

constexpr auto json_describe(json::tag<VariableReading>) {
  using T = VariableReading;
  return json::record("GetVariableResultDto", json::member("component", &T::component),
                      json::member("variable", &T::variable), json::member("status", &T::status),
                      json::member("value", &T::value));
}

constexpr auto json_describe(json::tag<VariableSetting>) {
  using T = VariableSetting;
  return json::record("SetVariableResultDto", json::member("component", &T::component),
                      json::member("variable", &T::variable), json::member("status", &T::status));
}

constexpr auto json_describe(json::tag<MonitoringResult>) {
  using T = MonitoringResult;
  return json::record("MonitoringResultDto", json::member("component", &T::component),
                      json::member("variable", &T::variable), json::member("status", &T::status),
                      json::member("monitor_id", &T::monitor_id), json::member("monitor_type", &T::monitor_type));
}

constexpr auto json_describe(json::tag<ClearMonitoringResult>) {
  using T = ClearMonitoringResult;
  return json::record("ClearMonitoringResultDto", json::member("id", &T::id), json::member("status", &T::status));
}

// One key: `value` is written as null when the station reported none.
constexpr auto json_describe(json::tag<ConfigurationEntry>) {
  using T = ConfigurationEntry;
  return json::record("ConfigValue", json::member("key", &T::key),
                      json::member("value", &T::value, json::null_if_absent), json::member("readonly", &T::readonly));
}

constexpr auto json_describe(json::tag<ConfigurationReport>) {
  using T = ConfigurationReport;
  return json::record("ConfigurationResponse", json::member("configuration", &T::configuration),
                      json::member("unknown_keys", &T::unknown_keys));
}

}  // namespace radu::application::charging::commands

namespace radu::http::modules::commands {

// --- station control ------------------------------------------------------------------

struct RemoteStartRequest {
  std::string id_tag;
  std::optional<std::uint32_t> connector_id;
  std::optional<std::string> limit_type;
  std::optional<double> limit_value;
  std::optional<std::string> external_order_id;
};
constexpr auto json_describe(json::tag<RemoteStartRequest>) {
  using T = RemoteStartRequest;
  return json::record("RemoteStartRequest", json::member("id_tag", &T::id_tag),
                      json::member("connector_id", &T::connector_id), json::member("limit_type", &T::limit_type),
                      json::member("limit_value", &T::limit_value),
                      json::member("external_order_id", &T::external_order_id));
}

struct RemoteStopRequest {
  std::int32_t transaction_id = 0;
};
constexpr auto json_describe(json::tag<RemoteStopRequest>) {
  return json::record("RemoteStopRequest", json::member("transaction_id", &RemoteStopRequest::transaction_id));
}

struct ResetRequest {
  std::string type;
};
constexpr auto json_describe(json::tag<ResetRequest>) {
  return json::record("ResetRequest", json::member("type", &ResetRequest::type));
}

struct UnlockConnectorRequest {
  std::uint32_t connector_id = 0;
};
constexpr auto json_describe(json::tag<UnlockConnectorRequest>) {
  return json::record("UnlockConnectorRequest", json::member("connector_id", &UnlockConnectorRequest::connector_id));
}

struct ChangeAvailabilityRequest {
  std::uint32_t connector_id = 0;
  std::string type;
};
constexpr auto json_describe(json::tag<ChangeAvailabilityRequest>) {
  using T = ChangeAvailabilityRequest;
  return json::record("ChangeAvailabilityRequest", json::member("connector_id", &T::connector_id),
                      json::member("type", &T::type));
}

struct TriggerMessageRequest {
  std::string message;
  std::optional<std::uint32_t> connector_id;
};
constexpr auto json_describe(json::tag<TriggerMessageRequest>) {
  using T = TriggerMessageRequest;
  return json::record("TriggerMessageRequest", json::member("message", &T::message),
                      json::member("connector_id", &T::connector_id));
}

struct ChangeConfigurationRequest {
  std::string key;
  std::string value;
};
constexpr auto json_describe(json::tag<ChangeConfigurationRequest>) {
  using T = ChangeConfigurationRequest;
  return json::record("ChangeConfigurationRequest", json::member("key", &T::key), json::member("value", &T::value));
}

struct GetTransactionStatusRequest {
  std::optional<std::string> transaction_id;
};
constexpr auto json_describe(json::tag<GetTransactionStatusRequest>) {
  return json::record("GetTransactionStatusRequest",
                      json::member("transaction_id", &GetTransactionStatusRequest::transaction_id));
}

struct DataTransferRequest {
  std::string vendor_id;
  std::optional<std::string> message_id;
  std::optional<std::string> data;
};
constexpr auto json_describe(json::tag<DataTransferRequest>) {
  using T = DataTransferRequest;
  return json::record("DataTransferRequest", json::member("vendor_id", &T::vendor_id),
                      json::member("message_id", &T::message_id), json::member("data", &T::data));
}

struct CommandResponse {
  std::string status;
  std::optional<std::string> message;
};
constexpr auto json_describe(json::tag<CommandResponse>) {
  using T = CommandResponse;
  return json::record("CommandResponse", json::member("status", &T::status), json::member("message", &T::message));
}

using DataTransferResponse = application::charging::commands::DataTransferResult;

using GetTransactionStatusResponse = application::charging::commands::TransactionStatusResult;

// --- local list, firmware, diagnostics ----------------------------------------------------

using AuthorizationEntryDto = application::charging::commands::LocalListEntry;

struct SendLocalListRequest {
  std::int32_t list_version = 0;
  std::string update_type;
  std::optional<std::vector<AuthorizationEntryDto>> local_authorization_list;
};
constexpr auto json_describe(json::tag<SendLocalListRequest>) {
  using T = SendLocalListRequest;
  return json::record("SendLocalListRequest", json::member("list_version", &T::list_version),
                      json::member("update_type", &T::update_type),
                      json::member("local_authorization_list", &T::local_authorization_list));
}

// Same JSON form as CommandResponse.
struct SendLocalListResponse {
  std::string status;
  std::optional<std::string> message;
};
constexpr auto json_describe(json::tag<SendLocalListResponse>) {
  using T = SendLocalListResponse;
  return json::record("SendLocalListResponse", json::member("status", &T::status),
                      json::member("message", &T::message));
}

struct LocalListVersionResponse {
  std::int32_t list_version = 0;
};
constexpr auto json_describe(json::tag<LocalListVersionResponse>) {
  return json::record("LocalListVersionResponse",
                      json::member("list_version", &LocalListVersionResponse::list_version));
}

struct UpdateFirmwareRequest {
  std::string location;
  std::string retrieve_date;
  std::optional<std::int32_t> retries;
  std::optional<std::int32_t> retry_interval;
};
constexpr auto json_describe(json::tag<UpdateFirmwareRequest>) {
  using T = UpdateFirmwareRequest;
  return json::record("UpdateFirmwareRequest", json::member("location", &T::location),
                      json::member("retrieve_date", &T::retrieve_date), json::member("retries", &T::retries),
                      json::member("retry_interval", &T::retry_interval));
}

struct UpdateFirmwareResponse {
  std::string status;
};
constexpr auto json_describe(json::tag<UpdateFirmwareResponse>) {
  return json::record("UpdateFirmwareResponse", json::member("status", &UpdateFirmwareResponse::status));
}

struct GetDiagnosticsRequest {
  std::string location;
  std::optional<std::int32_t> retries;
  std::optional<std::int32_t> retry_interval;
  std::optional<std::string> start_time;
  std::optional<std::string> stop_time;
  std::optional<std::string> log_type;
};
constexpr auto json_describe(json::tag<GetDiagnosticsRequest>) {
  using T = GetDiagnosticsRequest;
  return json::record("GetDiagnosticsRequest", json::member("location", &T::location),
                      json::member("retries", &T::retries), json::member("retry_interval", &T::retry_interval),
                      json::member("start_time", &T::start_time), json::member("stop_time", &T::stop_time),
                      json::member("log_type", &T::log_type));
}

using GetDiagnosticsResponse = application::charging::commands::DiagnosticsResult;

// --- charging profiles and schedules ------------------------------------------------------

struct SetChargingProfileRequest {
  std::int32_t evse_id = 0;
  json::Value charging_profile;
};
constexpr auto json_describe(json::tag<SetChargingProfileRequest>) {
  using T = SetChargingProfileRequest;
  return json::record("SetChargingProfileRequest", json::member("evse_id", &T::evse_id),
                      json::member("charging_profile", &T::charging_profile));
}

struct ClearChargingProfileRequest {
  std::optional<std::int32_t> charging_profile_id;
  std::optional<std::int64_t> evse_id;  // wide, so that a number above 2^31 - 1 is refused, not wrapped
  std::optional<std::string> charging_profile_purpose;
  std::optional<std::int32_t> stack_level;
};
constexpr auto json_describe(json::tag<ClearChargingProfileRequest>) {
  using T = ClearChargingProfileRequest;
  return json::record("ClearChargingProfileRequest", json::member("charging_profile_id", &T::charging_profile_id),
                      json::member("evse_id", &T::evse_id),
                      json::member("charging_profile_purpose", &T::charging_profile_purpose),
                      json::member("stack_level", &T::stack_level));
}

struct GetChargingProfilesHttpRequest {
  std::int32_t request_id = 0;
  std::optional<std::int64_t> evse_id;  // wide, as above
  std::optional<std::string> purpose;
  std::optional<std::int32_t> stack_level;
  std::optional<std::vector<std::int32_t>> profile_ids;
};
constexpr auto json_describe(json::tag<GetChargingProfilesHttpRequest>) {
  using T = GetChargingProfilesHttpRequest;
  return json::record("GetChargingProfilesHttpRequest", json::member("request_id", &T::request_id),
                      json::member("evse_id", &T::evse_id), json::member("purpose", &T::purpose),
                      json::member("stack_level", &T::stack_level), json::member("profile_ids", &T::profile_ids));
}

struct GetChargingProfilesHttpResponse {
  std::string status;
};
constexpr auto json_describe(json::tag<GetChargingProfilesHttpResponse>) {
  return json::record("GetChargingProfilesHttpResponse",
                      json::member("status", &GetChargingProfilesHttpResponse::status));
}

struct GetCompositeScheduleRequest {
  std::int64_t connector_id = 0;  // wide, as above
  std::int32_t duration = 0;
  std::optional<std::string> charging_rate_unit;
};
constexpr auto json_describe(json::tag<GetCompositeScheduleRequest>) {
  using T = GetCompositeScheduleRequest;
  return json::record("GetCompositeScheduleRequest", json::member("connector_id", &T::connector_id),
                      json::member("duration", &T::duration),
                      json::member("charging_rate_unit", &T::charging_rate_unit));
}

struct GetCompositeScheduleResponse {
  std::string status;
  std::optional<json::Value> schedule;  // a JSON null inside is written as null
  std::optional<std::int32_t> connector_id;
  std::optional<std::string> schedule_start;
};
constexpr auto json_describe(json::tag<GetCompositeScheduleResponse>) {
  using T = GetCompositeScheduleResponse;
  return json::record("GetCompositeScheduleResponse", json::member("status", &T::status),
                      json::member("schedule", &T::schedule), json::member("connector_id", &T::connector_id),
                      json::member("schedule_start", &T::schedule_start));
}

struct ChargingProfileDto {
  std::int32_t id = 0;
  std::string charge_point_id;
  std::int32_t evse_id = 0;
  std::int32_t profile_id = 0;
  std::int32_t stack_level = 0;
  std::string purpose;
  std::string kind;
  std::optional<std::string> recurrency_kind;
  std::optional<std::string> valid_from;
  std::optional<std::string> valid_to;
  std::string schedule_json;
  bool is_active = true;
  std::string created_at;
  std::string updated_at;
};
constexpr auto json_describe(json::tag<ChargingProfileDto>) {
  using T = ChargingProfileDto;
  return json::record("ChargingProfileDto", json::member("id", &T::id),
                      json::member("charge_point_id", &T::charge_point_id), json::member("evse_id", &T::evse_id),
                      json::member("profile_id", &T::profile_id), json::member("stack_level", &T::stack_level),
                      json::member("purpose", &T::purpose), json::member("kind", &T::kind),
                      json::member("recurrency_kind", &T::recurrency_kind), json::member("valid_from", &T::valid_from),
                      json::member("valid_to", &T::valid_to), json::member("schedule_json", &T::schedule_json),
                      json::member("is_active", &T::is_active), json::member("created_at", &T::created_at),
                      json::member("updated_at", &T::updated_at));
}

struct ChargingProfileListResponse {
  std::vector<ChargingProfileDto> profiles;
};
constexpr auto json_describe(json::tag<ChargingProfileListResponse>) {
  return json::record("ChargingProfileListResponse", json::member("profiles", &ChargingProfileListResponse::profiles));
}

// --- device model and monitoring ------------------------------------------------------------

using VariableSelector = application::charging::commands::VariableSelector;

struct GetVariablesRequest {
  std::vector<VariableSelector> variables;
};
constexpr auto json_describe(json::tag<GetVariablesRequest>) {
  return json::record("GetVariablesRequest", json::member("variables", &GetVariablesRequest::variables));
}

using VariableAssignment = application::charging::commands::VariableAssignment;

struct SetVariablesRequest {
  std::vector<VariableAssignment> variables;
};
constexpr auto json_describe(json::tag<SetVariablesRequest>) {
  return json::record("SetVariablesRequest", json::member("variables", &SetVariablesRequest::variables));
}

struct GetBaseReportRequest {
  std::string report_base;
};
constexpr auto json_describe(json::tag<GetBaseReportRequest>) {
  return json::record("GetBaseReportRequest", json::member("report_base", &GetBaseReportRequest::report_base));
}

using MonitorDescriptorDto = application::charging::commands::MonitorDescriptor;

struct SetVariableMonitoringRequest {
  std::vector<MonitorDescriptorDto> monitors;
};
constexpr auto json_describe(json::tag<SetVariableMonitoringRequest>) {
  return json::record("SetVariableMonitoringRequest",
                      json::member("monitors", &SetVariableMonitoringRequest::monitors));
}

struct SetMonitoringBaseRequest {
  std::string monitoring_base;
};
constexpr auto json_describe(json::tag<SetMonitoringBaseRequest>) {
  return json::record("SetMonitoringBaseRequest",
                      json::member("monitoring_base", &SetMonitoringBaseRequest::monitoring_base));
}

struct ClearVariableMonitoringRequest {
  std::vector<std::int32_t> ids;
};
constexpr auto json_describe(json::tag<ClearVariableMonitoringRequest>) {
  return json::record("ClearVariableMonitoringRequest", json::member("ids", &ClearVariableMonitoringRequest::ids));
}

using GetVariableResultDto = application::charging::commands::VariableReading;

struct GetVariablesResponse {
  std::vector<GetVariableResultDto> results;
};
constexpr auto json_describe(json::tag<GetVariablesResponse>) {
  return json::record("GetVariablesResponse", json::member("results", &GetVariablesResponse::results));
}

using SetVariableResultDto = application::charging::commands::VariableSetting;

struct SetVariablesResponse {
  std::vector<SetVariableResultDto> results;
};
constexpr auto json_describe(json::tag<SetVariablesResponse>) {
  return json::record("SetVariablesResponse", json::member("results", &SetVariablesResponse::results));
}

struct GetBaseReportResponse {
  std::string status;
  std::int32_t request_id = 0;
};
constexpr auto json_describe(json::tag<GetBaseReportResponse>) {
  using T = GetBaseReportResponse;
  return json::record("GetBaseReportResponse", json::member("status", &T::status),
                      json::member("request_id", &T::request_id));
}

struct SetMonitoringBaseResponse {
  std::string status;
};
constexpr auto json_describe(json::tag<SetMonitoringBaseResponse>) {
  return json::record("SetMonitoringBaseResponse", json::member("status", &SetMonitoringBaseResponse::status));
}

using MonitoringResultDto = application::charging::commands::MonitoringResult;

struct SetVariableMonitoringResponse {
  std::vector<MonitoringResultDto> results;
};
constexpr auto json_describe(json::tag<SetVariableMonitoringResponse>) {
  return json::record("SetVariableMonitoringResponse",
                      json::member("results", &SetVariableMonitoringResponse::results));
}

using ClearMonitoringResultDto = application::charging::commands::ClearMonitoringResult;

struct ClearVariableMonitoringResponse {
  std::vector<ClearMonitoringResultDto> results;
};
constexpr auto json_describe(json::tag<ClearVariableMonitoringResponse>) {
  return json::record("ClearVariableMonitoringResponse",
                      json::member("results", &ClearVariableMonitoringResponse::results));
}

// --- query records ------------------------------------------------------------------------

// The stored charging profiles to list: active_only (the endpoint takes true when not given).
struct ChargingProfileListQuery {
  std::optional<bool> active_only;
};
constexpr auto json_describe(json::tag<ChargingProfileListQuery>) {
  return json::record("ChargingProfileListQuery", json::member("active_only", &ChargingProfileListQuery::active_only));
}

// Which device report: request_id (not given: the most recent).
struct DeviceReportQuery {
  std::optional<std::int32_t> request_id;
};
constexpr auto json_describe(json::tag<DeviceReportQuery>) {
  return json::record("DeviceReportQuery", json::member("request_id", &DeviceReportQuery::request_id));
}

// The configuration keys to ask for, comma-separated (not given: all keys).
struct ConfigurationKeysQuery {
  std::optional<std::string> keys;
};
constexpr auto json_describe(json::tag<ConfigurationKeysQuery>) {
  return json::record("ConfigurationKeysQuery", json::member("keys", &ConfigurationKeysQuery::keys));
}

}  // namespace radu::http::modules::commands

namespace radu::http::modules::commands {

// --- configuration keys -------------------------------------------------------------------

using ConfigValue = application::charging::commands::ConfigurationEntry;

using ConfigurationResponse = application::charging::commands::ConfigurationReport;

}  // namespace radu::http::modules::commands

namespace radu::http::openapi {
struct RecordFacts;
}  // namespace radu::http::openapi

namespace radu::http::modules::commands {

// What the API document says of these records beyond their member tables (descriptions,
// the 32-bit format of the widened numbers), defined in dto_openapi.cpp. Declared here so
// that every use of a record's schema sees them.
openapi::RecordFacts openapi_facts(json::tag<UpdateFirmwareRequest>);
openapi::RecordFacts openapi_facts(json::tag<UpdateFirmwareResponse>);
openapi::RecordFacts openapi_facts(json::tag<GetDiagnosticsRequest>);
openapi::RecordFacts openapi_facts(json::tag<GetTransactionStatusRequest>);
openapi::RecordFacts openapi_facts(json::tag<SendLocalListRequest>);
openapi::RecordFacts openapi_facts(json::tag<SendLocalListResponse>);
openapi::RecordFacts openapi_facts(json::tag<GetBaseReportRequest>);
openapi::RecordFacts openapi_facts(json::tag<GetBaseReportResponse>);
openapi::RecordFacts openapi_facts(json::tag<SetVariableMonitoringRequest>);
openapi::RecordFacts openapi_facts(json::tag<SetVariableMonitoringResponse>);
openapi::RecordFacts openapi_facts(json::tag<ClearVariableMonitoringRequest>);
openapi::RecordFacts openapi_facts(json::tag<ClearVariableMonitoringResponse>);
openapi::RecordFacts openapi_facts(json::tag<SetMonitoringBaseRequest>);
openapi::RecordFacts openapi_facts(json::tag<SetMonitoringBaseResponse>);
openapi::RecordFacts openapi_facts(json::tag<SetChargingProfileRequest>);
openapi::RecordFacts openapi_facts(json::tag<ClearChargingProfileRequest>);
openapi::RecordFacts openapi_facts(json::tag<ChargingProfileDto>);
openapi::RecordFacts openapi_facts(json::tag<ChargingProfileListResponse>);
openapi::RecordFacts openapi_facts(json::tag<GetChargingProfilesHttpRequest>);
openapi::RecordFacts openapi_facts(json::tag<GetChargingProfilesHttpResponse>);
openapi::RecordFacts openapi_facts(json::tag<GetCompositeScheduleRequest>);
openapi::RecordFacts openapi_facts(json::tag<GetCompositeScheduleResponse>);

}  // namespace radu::http::modules::commands

namespace radu::application::charging::commands {

// The API document's facts of the command records the routes use as they are, defined
// with the routes' other facts (dto_openapi.cpp).
http::openapi::RecordFacts openapi_facts(json::tag<TransactionStatusResult>);
http::openapi::RecordFacts openapi_facts(json::tag<LocalListEntry>);
http::openapi::RecordFacts openapi_facts(json::tag<DiagnosticsResult>);
http::openapi::RecordFacts openapi_facts(json::tag<MonitorDescriptor>);
http::openapi::RecordFacts openapi_facts(json::tag<MonitoringResult>);
http::openapi::RecordFacts openapi_facts(json::tag<ClearMonitoringResult>);
http::openapi::RecordFacts openapi_facts(json::tag<ConfigurationEntry>);
http::openapi::RecordFacts openapi_facts(json::tag<ConfigurationReport>);

}  // namespace radu::application::charging::commands
