// Configuration, local authorisation list, diagnostics and firmware:
// "ChangeConfiguration", "GetConfiguration" (with KeyValue), "GetLocalListVersion",
// "SendLocalList", "GetDiagnostics" and "UpdateFirmware". The requests are written,
// the replies read. UpdateFirmware's reply has no members and is not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocpp_types/v16/authorization.hpp"
#include "ocpp_types/v16/enums.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::ocpp_v16 {

// --- ChangeConfiguration ------------------------------------------------------------------------

struct ChangeConfigurationRequest {
  std::string key{};
  // Text whatever the setting's own type, so a number or a switch has to be put into words first:
  // "300" or "true", not 300 or true.
  std::string value{};
  friend bool operator==(const ChangeConfigurationRequest&, const ChangeConfigurationRequest&) = default;
};
constexpr auto json_describe(json::tag<ChangeConfigurationRequest>) {
  using T = ChangeConfigurationRequest;
  // Key and value are both texts, so the compiler would not notice if their order were changed,
  // although the array form would.
  return json::record("ChangeConfigurationRequest", json::member("key", &T::key), json::member("value", &T::value));
}

struct ChangeConfigurationResponse {
  // Accepted is not the only good outcome: by the protocol a change may also be stored and take
  // effect only after a reboot.
  ConfigurationStatus status{};
  friend bool operator==(const ChangeConfigurationResponse&, const ChangeConfigurationResponse&) = default;
};
constexpr auto json_describe(json::tag<ChangeConfigurationResponse>) {
  return json::record("ChangeConfigurationResponse", json::member("status", &ChangeConfigurationResponse::status));
}

// --- GetConfiguration ---------------------------------------------------------------------------

struct GetConfigurationRequest {
  // Absent asks for all keys. By the protocol an empty list asks for the same, so a caller whose
  // filter came out empty would get everything.
  std::optional<std::vector<std::string>> key{};
  friend bool operator==(const GetConfigurationRequest&, const GetConfigurationRequest&) = default;
};
constexpr auto json_describe(json::tag<GetConfigurationRequest>) {
  return json::record("GetConfigurationRequest", json::member("key", &GetConfigurationRequest::key));
}

// One configuration key of a charge point; the member name "readonly" is all lower case.
struct KeyValue {
  std::string key{};
  // True means the key can be read but not set with ChangeConfiguration.
  bool readonly{};
  // Absent when the charge point knows the key but has no value for it, which is not the same as
  // an empty text.
  std::optional<std::string> value{};
  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};
constexpr auto json_describe(json::tag<KeyValue>) {
  using T = KeyValue;
  return json::record("KeyValue", json::member("key", &T::key), json::member("readonly", &T::readonly),
                      json::member("value", &T::value));
}

struct GetConfigurationResponse {
  // The answer is split in two. If "A" and "B" are asked for and only "A" is known, "A" comes here
  // with its value and "B" in unknown_key. Either list may be absent, so test each one before use.
  std::optional<std::vector<KeyValue>> configuration_key{};
  std::optional<std::vector<std::string>> unknown_key{};
  friend bool operator==(const GetConfigurationResponse&, const GetConfigurationResponse&) = default;
};
constexpr auto json_describe(json::tag<GetConfigurationResponse>) {
  using T = GetConfigurationResponse;
  return json::record("GetConfigurationResponse", json::member("configurationKey", &T::configuration_key),
                      json::member("unknownKey", &T::unknown_key));
}

// --- GetLocalListVersion / SendLocalList ---------------------------------------------------------

struct GetLocalListVersionRequest {
  friend bool operator==(const GetLocalListVersionRequest&, const GetLocalListVersionRequest&) = default;
};
// No members, so the request is written as an empty object.
constexpr auto json_describe(json::tag<GetLocalListVersionRequest>) {
  return json::record("GetLocalListVersionRequest");
}

// Negative versions are accepted.
struct GetLocalListVersionResponse {
  // By the protocol 0 means an empty list and -1 that the charge point has no local list, so the
  // type must be signed to tell them apart.
  std::int32_t list_version{};
  friend bool operator==(const GetLocalListVersionResponse&, const GetLocalListVersionResponse&) = default;
};
constexpr auto json_describe(json::tag<GetLocalListVersionResponse>) {
  return json::record("GetLocalListVersionResponse",
                      json::member("listVersion", &GetLocalListVersionResponse::list_version));
}

struct SendLocalListRequest {
  // The version the list has once the update is applied: a change from version 4 to 5 sends 5.
  std::int32_t list_version{};
  // In a differential update an entry with idTagInfo adds or changes a tag, and one without it
  // removes the tag. Leaving the verdict out by mistake therefore deletes an entry.
  std::optional<std::vector<AuthorizationData>> local_authorization_list{};
  UpdateType update_type{};
  friend bool operator==(const SendLocalListRequest&, const SendLocalListRequest&) = default;
};
constexpr auto json_describe(json::tag<SendLocalListRequest>) {
  using T = SendLocalListRequest;
  return json::record("SendLocalListRequest", json::member("listVersion", &T::list_version),
                      json::member("localAuthorizationList", &T::local_authorization_list),
                      json::member("updateType", &T::update_type));
}

struct SendLocalListResponse {
  // A differential update can fail on a version mismatch; by the protocol the remedy is to send
  // the full list.
  UpdateStatus status{};
  friend bool operator==(const SendLocalListResponse&, const SendLocalListResponse&) = default;
};
constexpr auto json_describe(json::tag<SendLocalListResponse>) {
  return json::record("SendLocalListResponse", json::member("status", &SendLocalListResponse::status));
}

// --- GetDiagnostics ------------------------------------------------------------------------------

struct GetDiagnosticsRequest {
  // Names the place to upload to, not the file. The charge point picks the file name and returns
  // it in the reply.
  std::string location{};
  std::optional<std::int32_t> retries{};
  // In seconds by the protocol, while retries is a count. Absent leaves the choice to the charge
  // point.
  std::optional<std::int32_t> retry_interval{};
  // Each bound of the time window is optional on its own, so one side can stay open.
  std::optional<time::UtcDateTime> start_time{};
  std::optional<time::UtcDateTime> stop_time{};
  friend bool operator==(const GetDiagnosticsRequest&, const GetDiagnosticsRequest&) = default;
};
constexpr auto json_describe(json::tag<GetDiagnosticsRequest>) {
  using T = GetDiagnosticsRequest;
  return json::record("GetDiagnosticsRequest", json::member("location", &T::location),
                      json::member("retries", &T::retries), json::member("retryInterval", &T::retry_interval),
                      json::member<json::DateTime16>("startTime", &T::start_time),
                      json::member<json::DateTime16>("stopTime", &T::stop_time));
}

struct GetDiagnosticsResponse {
  // Absent means there is nothing to upload, which is a valid answer and not a failed call.
  std::optional<std::string> file_name{};
  friend bool operator==(const GetDiagnosticsResponse&, const GetDiagnosticsResponse&) = default;
};
constexpr auto json_describe(json::tag<GetDiagnosticsResponse>) {
  return json::record("GetDiagnosticsResponse", json::member("fileName", &GetDiagnosticsResponse::file_name));
}

// --- UpdateFirmware ------------------------------------------------------------------------------

struct UpdateFirmwareRequest {
  std::string location{};
  std::optional<std::int32_t> retries{};
  // Not optional, so a caller must set it. It is the earliest moment to fetch the firmware, not
  // the time of installation.
  time::UtcDateTime retrieve_date{};
  std::optional<std::int32_t> retry_interval{};
  friend bool operator==(const UpdateFirmwareRequest&, const UpdateFirmwareRequest&) = default;
};
constexpr auto json_describe(json::tag<UpdateFirmwareRequest>) {
  using T = UpdateFirmwareRequest;
  // retries and retryInterval share a type but are not neighbours: retrieveDate stands between
  // them as the third of four elements.
  return json::record("UpdateFirmwareRequest", json::member("location", &T::location),
                      json::member("retries", &T::retries),
                      json::member<json::DateTime16>("retrieveDate", &T::retrieve_date),
                      json::member("retryInterval", &T::retry_interval));
}

}  // namespace radu::ocpp_v16
