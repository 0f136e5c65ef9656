/*
 * Pairs each device model or monitoring request with its response, most of them thin wrappers that
 * put a list under one JSON name. The list elements are the command layer's own records, aliased
 * here, so no element has to be converted between a REST type and a command type. A wrapper's
 * json_describe names just the list; the element's table is found separately, in the command
 * layer's namespace. The openapi_facts declarations at the end cover the wrappers, while those of
 * the elements stand in dto_command_records.hpp.
 */
#pragma once
// The request and response records of the device model and monitoring routes.
// Choice members are free text, interpreted by the endpoints.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/http/modules/commands/dto_command_records.hpp"
#include "shared/json/record.hpp"

namespace radu::http::modules::commands {

using VariableSelector = application::charging::commands::VariableSelector;

// The vector can be empty as far as this type goes; the rule of at least one variable appears in
// the API document text and is not held by the record.
struct GetVariablesRequest {
  std::vector<VariableSelector> variables;
};
// Names the list alone. The component and variable names inside an element come from the
// json_describe of VariableSelector, so changing that table changes this body too.
constexpr auto json_describe(json::tag<GetVariablesRequest>) {
  return json::record("GetVariablesRequest", json::member("variables", &GetVariablesRequest::variables));
}

using VariableAssignment = application::charging::commands::VariableAssignment;

// Differs from GetVariablesRequest in its element type, which adds a value to the component and
// variable.
struct SetVariablesRequest {
  std::vector<VariableAssignment> variables;
};
constexpr auto json_describe(json::tag<SetVariablesRequest>) {
  return json::record("SetVariablesRequest", json::member("variables", &SetVariablesRequest::variables));
}

struct GetBaseReportRequest {
  // Holds the report kind as sent; a word outside the documented three still fits in the record,
  // so telling them apart is the endpoint's task.
  std::string report_base;
};
constexpr auto json_describe(json::tag<GetBaseReportRequest>) {
  return json::record("GetBaseReportRequest", json::member("report_base", &GetBaseReportRequest::report_base));
}

using MonitorDescriptorDto = application::charging::commands::MonitorDescriptor;

// One element may create a monitor or, when it carries an id, update an existing one, so a single
// request can mix both.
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
  // Signed 32-bit monitor ids, the numbers that set-monitoring results and monitor descriptors
  // carry.
  std::vector<std::int32_t> ids;
};
constexpr auto json_describe(json::tag<ClearVariableMonitoringRequest>) {
  return json::record("ClearVariableMonitoringRequest", json::member("ids", &ClearVariableMonitoringRequest::ids));
}

using GetVariableResultDto = application::charging::commands::VariableReading;

// Each result repeats its component and variable, so a caller can match results by name and need
// not rely on their position.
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

// Answers with the acceptance of the request, not with the report: request_id is the key with
// which the caller later fetches the parts from the report route.
struct GetBaseReportResponse {
  std::string status;
  std::int32_t request_id = 0;
};
constexpr auto json_describe(json::tag<GetBaseReportResponse>) {
  using T = GetBaseReportResponse;
  // Needs both members in the table: without request_id in the JSON, a caller could not ask for
  // the report that this answer announces.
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

// Carries a status for each result, so one monitor can be refused while another is accepted in the
// same answer.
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

}  // namespace radu::http::modules::commands

namespace radu::http::openapi {
// Repeats the forward declaration found in the included command records header, which C++ allows;
// this header then does not depend on that one for the name.
struct RecordFacts;
}  // namespace radu::http::openapi

namespace radu::http::modules::commands {

// What the API document says of these records beyond their member tables, defined in
// dto_openapi.cpp. Declared here so that every use of a record's schema sees them.
openapi::RecordFacts openapi_facts(json::tag<GetBaseReportRequest>);
openapi::RecordFacts openapi_facts(json::tag<GetBaseReportResponse>);
openapi::RecordFacts openapi_facts(json::tag<SetVariableMonitoringRequest>);
openapi::RecordFacts openapi_facts(json::tag<SetVariableMonitoringResponse>);
openapi::RecordFacts openapi_facts(json::tag<ClearVariableMonitoringRequest>);
openapi::RecordFacts openapi_facts(json::tag<ClearVariableMonitoringResponse>);
openapi::RecordFacts openapi_facts(json::tag<SetMonitoringBaseRequest>);
openapi::RecordFacts openapi_facts(json::tag<SetMonitoringBaseResponse>);
openapi::RecordFacts openapi_facts(json::tag<GetVariablesRequest>);
openapi::RecordFacts openapi_facts(json::tag<GetVariablesResponse>);
openapi::RecordFacts openapi_facts(json::tag<SetVariablesRequest>);
// An overload belongs here when its record is defined in this namespace. Facts of an aliased
// record go into the command layer's namespace, because argument-dependent lookup follows the real
// type and not the alias.
openapi::RecordFacts openapi_facts(json::tag<SetVariablesResponse>);

}  // namespace radu::http::modules::commands
