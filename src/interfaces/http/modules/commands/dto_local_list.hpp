/*
 * Carries the bodies and answers of three kinds of station maintenance: replacing or amending the
 * local authorization list, fetching firmware and uploading diagnostics. Each record is plain data
 * with a json_describe table next to it that sets its JSON names. List entries and the diagnostics
 * answer are command layer records under REST names, so their tables and document facts are kept
 * in that layer's namespace. Dates and choice words stay text here, which means that a malformed
 * one passes through the record unchanged.
 */
#pragma once
// The request and response records of the local list, firmware and diagnostics routes.
// Choice members are free text, interpreted by the endpoints.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/http/modules/commands/dto_command_records.hpp"
#include "shared/json/record.hpp"

namespace radu::http::modules::commands {

using AuthorizationEntryDto = application::charging::commands::LocalListEntry;

struct SendLocalListRequest {
  std::int32_t list_version = 0;
  std::string update_type;
  // The optional keeps a missing list apart from an empty one. The API document gives the empty
  // list a meaning of its own: with a "Full" update it clears the station's list.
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
  // A type of its own and not an alias of CommandResponse, so that it has its own name and
  // description in the API document; an alias would share the tag type and therefore the same
  // overloads.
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
  // Text, documented as ISO 8601; the record does not parse it.
  std::string retrieve_date;
  // The two retry settings are optional one by one, so a count can arrive without an interval.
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
  // start_time and stop_time can each be left out, which leaves that end of the log period open;
  // nothing in the record requires start_time to come before stop_time.
  std::optional<std::string> start_time;
  std::optional<std::string> stop_time;
  // Documented for OCPP 2.0.1 alone, hence optional: a request meant for a 1.6 station can omit
  // it.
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

}  // namespace radu::http::modules::commands

namespace radu::http::openapi {
struct RecordFacts;
}  // namespace radu::http::openapi

namespace radu::http::modules::commands {

// What the API document says of these records beyond their member tables, defined in
// dto_openapi.cpp. Declared here so that every use of a record's schema sees them.
openapi::RecordFacts openapi_facts(json::tag<UpdateFirmwareRequest>);
openapi::RecordFacts openapi_facts(json::tag<UpdateFirmwareResponse>);
openapi::RecordFacts openapi_facts(json::tag<GetDiagnosticsRequest>);
openapi::RecordFacts openapi_facts(json::tag<SendLocalListRequest>);
openapi::RecordFacts openapi_facts(json::tag<SendLocalListResponse>);

}  // namespace radu::http::modules::commands
