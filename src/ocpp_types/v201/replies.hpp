// The OCPP 2.0.1 replies of a station to the calls the central system sends, and the four
// result records that GetVariables, SetVariables, SetVariableMonitoring and
// ClearVariableMonitoring replies carry in lists.
// Records are plain values; their readers and writers keep no state (any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocpp_types/v201/charging.hpp"
#include "ocpp_types/v201/identity.hpp"
#include "shared/json/record.hpp"

namespace radu::ocpp_v201 {

// Models station replies as plain structs, each with a constexpr json_describe overload that maps
// JSON keys to member pointers. Four result records come first because the list replies further
// down hold vectors of them, and StatusInfoType, ComponentType and VariableType arrive from
// identity.hpp. Most replies pair a status with an optional StatusInfoType; the list replies have
// no overall status and leave the outcome to each entry. The extern template lines at the end hand
// the reader and writer code to replies.cpp.
struct ClearMonitoringResultType {
  ClearMonitoringStatusEnumType status{};
  std::int32_t id{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const ClearMonitoringResultType&, const ClearMonitoringResultType&) = default;
};
constexpr auto json_describe(json::tag<ClearMonitoringResultType>) {
  using T = ClearMonitoringResultType;
  // The entries follow the declaration order of the struct, not the order of written output. With
  // to_json writing members in name order, this record comes out as id, status, statusInfo.
  return json::record("ClearMonitoringResultType", json::member("status", &T::status), json::member("id", &T::id),
                      json::member("statusInfo", &T::status_info));
}

// Each entry carries its own component and variable, so a result can be matched to its address
// without relying on its position in the list.
struct GetVariableResultType {
  GetVariableStatusEnumType attribute_status{};
  // Disengaged means that no attribute type was given, which is different from an engaged
  // enumerator with underlying value zero. Code that wants a default type has to apply it itself.
  std::optional<AttributeEnumType> attribute_type{};
  // The value is text whatever the variable represents, so any conversion to a number or boolean
  // is up to the caller. An empty string and no value remain separate states.
  std::optional<std::string> attribute_value{};
  ComponentType component{};
  VariableType variable{};
  std::optional<StatusInfoType> attribute_status_info{};
  friend bool operator==(const GetVariableResultType&, const GetVariableResultType&) = default;
};
constexpr auto json_describe(json::tag<GetVariableResultType>) {
  using T = GetVariableResultType;
  // Two keys differ only by a suffix: "attributeStatus" maps to the enumeration and
  // "attributeStatusInfo" to the optional details. Swapping their member pointers would bind each
  // key to the wrong type.
  return json::record("GetVariableResultType", json::member("attributeStatus", &T::attribute_status),
                      json::member("attributeType", &T::attribute_type),
                      json::member("attributeValue", &T::attribute_value), json::member("component", &T::component),
                      json::member("variable", &T::variable),
                      json::member("attributeStatusInfo", &T::attribute_status_info));
}

// Unlike ClearMonitoringResultType, the id is optional here, so a result can exist without a
// monitor id. Check it before use; the struct does not tie its presence to any status value.
struct SetMonitoringResultType {
  std::optional<std::int32_t> id{};
  SetMonitoringStatusEnumType status{};
  MonitorEnumType type{};
  // The type holds 0 to 255, and the struct itself applies no narrower range. Streaming a
  // std::uint8_t prints a character, so convert it to int before logging: 9 would otherwise come
  // out as a tab.
  std::uint8_t severity{};
  ComponentType component{};
  VariableType variable{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const SetMonitoringResultType&, const SetMonitoringResultType&) = default;
};
constexpr auto json_describe(json::tag<SetMonitoringResultType>) {
  using T = SetMonitoringResultType;
  return json::record("SetMonitoringResultType", json::member("id", &T::id), json::member("status", &T::status),
                      json::member("type", &T::type), json::member("severity", &T::severity),
                      json::member("component", &T::component), json::member("variable", &T::variable),
                      json::member("statusInfo", &T::status_info));
}

// The attribute type comes before the status here, the reverse of GetVariableResultType.
// Positional initialisers cannot be copied from one record to the other, and this one has no value
// field to report what was stored.
struct SetVariableResultType {
  std::optional<AttributeEnumType> attribute_type{};
  SetVariableStatusEnumType attribute_status{};
  ComponentType component{};
  VariableType variable{};
  std::optional<StatusInfoType> attribute_status_info{};
  friend bool operator==(const SetVariableResultType&, const SetVariableResultType&) = default;
};
constexpr auto json_describe(json::tag<SetVariableResultType>) {
  using T = SetVariableResultType;
  return json::record("SetVariableResultType", json::member("attributeType", &T::attribute_type),
                      json::member("attributeStatus", &T::attribute_status), json::member("component", &T::component),
                      json::member("variable", &T::variable),
                      json::member("attributeStatusInfo", &T::attribute_status_info));
}

// The status is a direct member and the details are optional, a shape that many replies below
// repeat. They remain separate types, so replies to different calls cannot be compared or passed
// for one another by accident, even when their fields look alike.
struct CancelReservationResponse {
  CancelReservationStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const CancelReservationResponse&, const CancelReservationResponse&) = default;
};
constexpr auto json_describe(json::tag<CancelReservationResponse>) {
  using T = CancelReservationResponse;
  // The key strings are the wire names and the first argument repeats the type name as text. The
  // compiler checks the member pointers but not the strings, so a rename of the struct must be
  // carried into that text by hand.
  return json::record("CancelReservationResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

// Equality includes status_info, so two replies with the same status but different details are
// unequal. Compare the status member alone when only the outcome matters.
struct ChangeAvailabilityResponse {
  ChangeAvailabilityStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const ChangeAvailabilityResponse&, const ChangeAvailabilityResponse&) = default;
};
constexpr auto json_describe(json::tag<ChangeAvailabilityResponse>) {
  using T = ChangeAvailabilityResponse;
  return json::record("ChangeAvailabilityResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

// Value initialisation gives the status its zero value, whether or not a reply has been filled in.
// A default-constructed record therefore cannot be told apart from one deliberately set to that
// enumerator without details.
struct ClearCacheResponse {
  ClearCacheStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const ClearCacheResponse&, const ClearCacheResponse&) = default;
};
constexpr auto json_describe(json::tag<ClearCacheResponse>) {
  using T = ClearCacheResponse;
  return json::record("ClearCacheResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

// The status enumeration is specific to clearing profiles; SetChargingProfileResponse uses
// ChargingProfileStatusEnumType, so the two results need separate handling.
struct ClearChargingProfileResponse {
  ClearChargingProfileStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const ClearChargingProfileResponse&, const ClearChargingProfileResponse&) = default;
};
constexpr auto json_describe(json::tag<ClearChargingProfileResponse>) {
  using T = ClearChargingProfileResponse;
  return json::record("ClearChargingProfileResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

// There is no status for the call as a whole. Each entry has its own, so a caller has to walk the
// list to learn whether some monitors were cleared and others were not.
struct ClearVariableMonitoringResponse {
  // The vector is not optional, so a default-constructed reply holds an empty list. Entries
  // compare in order: results for ids 1, 2 do not equal the same results listed as 2, 1.
  std::vector<ClearMonitoringResultType> clear_monitoring_result{};
  friend bool operator==(const ClearVariableMonitoringResponse&, const ClearVariableMonitoringResponse&) = default;
};
constexpr auto json_describe(json::tag<ClearVariableMonitoringResponse>) {
  using T = ClearVariableMonitoringResponse;
  return json::record("ClearVariableMonitoringResponse",
                      json::member("clearMonitoringResult", &T::clear_monitoring_result));
}

// Shares GenericDeviceModelStatusEnumType with SetMonitoringBaseResponse, so a change to that
// enumeration affects both replies. The record holds only the outcome of the call and no report
// data.
struct GetBaseReportResponse {
  GenericDeviceModelStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const GetBaseReportResponse&, const GetBaseReportResponse&) = default;
};
constexpr auto json_describe(json::tag<GetBaseReportResponse>) {
  using T = GetBaseReportResponse;
  return json::record("GetBaseReportResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

// The reply has no list of profiles, only the status and its details. Code that needs the profiles
// themselves cannot take them from this record.
struct GetChargingProfilesResponse {
  GetChargingProfileStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const GetChargingProfilesResponse&, const GetChargingProfilesResponse&) = default;
};
constexpr auto json_describe(json::tag<GetChargingProfilesResponse>) {
  using T = GetChargingProfilesResponse;
  return json::record("GetChargingProfilesResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

// The schedule is optional and independent of the status as far as the type is concerned. Check
// the optional itself before dereferencing it, rather than inferring its presence from the status.
struct GetCompositeScheduleResponse {
  GenericStatusEnumType status{};
  // CompositeScheduleType is held by value, so copying the reply copies the schedule too. Its own
  // operator== takes part in the defaulted comparison when both replies have a schedule.
  std::optional<CompositeScheduleType> schedule{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const GetCompositeScheduleResponse&, const GetCompositeScheduleResponse&) = default;
};
constexpr auto json_describe(json::tag<GetCompositeScheduleResponse>) {
  using T = GetCompositeScheduleResponse;
  return json::record("GetCompositeScheduleResponse", json::member("status", &T::status),
                      json::member("schedule", &T::schedule), json::member("statusInfo", &T::status_info));
}

// A default-constructed record reads as version 0 and equals a reply that really reported 0. Track
// separately whether a reply arrived if that difference matters.
struct GetLocalListVersionResponse {
  std::int32_t version_number{};
  friend bool operator==(const GetLocalListVersionResponse&, const GetLocalListVersionResponse&) = default;
};
constexpr auto json_describe(json::tag<GetLocalListVersionResponse>) {
  using T = GetLocalListVersionResponse;
  return json::record("GetLocalListVersionResponse", json::member("versionNumber", &T::version_number));
}

// The filename is optional alongside the status, so a reply can be valid as a value with no file
// named. An engaged empty string is still a present filename to has_value().
struct GetLogResponse {
  LogStatusEnumType status{};
  std::optional<std::string> filename{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const GetLogResponse&, const GetLogResponse&) = default;
};
constexpr auto json_describe(json::tag<GetLogResponse>) {
  using T = GetLogResponse;
  return json::record("GetLogResponse", json::member("status", &T::status), json::member("filename", &T::filename),
                      json::member("statusInfo", &T::status_info));
}

struct GetTransactionStatusResponse {
  // This has three states: absent, false and true. Writing if (reply.ongoing_indicator) tests
  // presence, so an engaged false takes the true branch; use value_or or dereference after a
  // presence check to read the flag.
  std::optional<bool> ongoing_indicator{};
  // A direct bool has no absent state: a default-constructed reply says false, which looks the
  // same as an explicit statement that no messages are queued.
  bool messages_in_queue{};
  friend bool operator==(const GetTransactionStatusResponse&, const GetTransactionStatusResponse&) = default;
};
constexpr auto json_describe(json::tag<GetTransactionStatusResponse>) {
  using T = GetTransactionStatusResponse;
  return json::record("GetTransactionStatusResponse", json::member("ongoingIndicator", &T::ongoing_indicator),
                      json::member("messagesInQueue", &T::messages_in_queue));
}

// Results carry a status apiece, so one list can mix variables that were read with ones that were
// not. Check attribute_status and the presence of attribute_value in each entry before using it.
struct GetVariablesResponse {
  std::vector<GetVariableResultType> get_variable_result{};
  friend bool operator==(const GetVariablesResponse&, const GetVariablesResponse&) = default;
};
constexpr auto json_describe(json::tag<GetVariablesResponse>) {
  using T = GetVariablesResponse;
  return json::record("GetVariablesResponse", json::member("getVariableResult", &T::get_variable_result));
}

// The transaction id is optional and is the one field that the stop reply lacks. Nothing in the
// struct links it to the status, so test it even after checking the outcome.
struct RequestStartTransactionResponse {
  RequestStartStopStatusEnumType status{};
  std::optional<std::string> transaction_id{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const RequestStartTransactionResponse&, const RequestStartTransactionResponse&) = default;
};
constexpr auto json_describe(json::tag<RequestStartTransactionResponse>) {
  using T = RequestStartTransactionResponse;
  return json::record("RequestStartTransactionResponse", json::member("status", &T::status),
                      json::member("transactionId", &T::transaction_id), json::member("statusInfo", &T::status_info));
}

// Uses the same status enumeration as RequestStartTransactionResponse. The separate struct still
// keeps start and stop replies from being mixed, although their status members can be compared
// directly.
struct RequestStopTransactionResponse {
  RequestStartStopStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const RequestStopTransactionResponse&, const RequestStopTransactionResponse&) = default;
};
constexpr auto json_describe(json::tag<RequestStopTransactionResponse>) {
  using T = RequestStopTransactionResponse;
  return json::record("RequestStopTransactionResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

// No reservation id is held here, so the caller has to keep the link between this outcome and the
// reservation it requested.
struct ReserveNowResponse {
  ReserveNowStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const ReserveNowResponse&, const ReserveNowResponse&) = default;
};
constexpr auto json_describe(json::tag<ReserveNowResponse>) {
  using T = ReserveNowResponse;
  return json::record("ReserveNowResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

// The record reports a status for the reset call; it has no field for the progress or completion
// of a restart.
struct ResetResponse {
  ResetStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const ResetResponse&, const ResetResponse&) = default;
};
constexpr auto json_describe(json::tag<ResetResponse>) {
  using T = ResetResponse;
  return json::record("ResetResponse", json::member("status", &T::status), json::member("statusInfo", &T::status_info));
}

// No list version is returned with the status. GetLocalListVersionResponse is the record here that
// carries one.
struct SendLocalListResponse {
  SendLocalListStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const SendLocalListResponse&, const SendLocalListResponse&) = default;
};
constexpr auto json_describe(json::tag<SendLocalListResponse>) {
  using T = SendLocalListResponse;
  return json::record("SendLocalListResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

// The reply does not name the profile it concerns, so that context has to come from the request
// the caller sent.
struct SetChargingProfileResponse {
  ChargingProfileStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const SetChargingProfileResponse&, const SetChargingProfileResponse&) = default;
};
constexpr auto json_describe(json::tag<SetChargingProfileResponse>) {
  using T = SetChargingProfileResponse;
  return json::record("SetChargingProfileResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

// Although it has the same fields and status enumeration as GetBaseReportResponse, this is a
// distinct type with its own json_describe overload, chosen by the json::tag argument.
struct SetMonitoringBaseResponse {
  GenericDeviceModelStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const SetMonitoringBaseResponse&, const SetMonitoringBaseResponse&) = default;
};
constexpr auto json_describe(json::tag<SetMonitoringBaseResponse>) {
  using T = SetMonitoringBaseResponse;
  return json::record("SetMonitoringBaseResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

// The outcome is per monitor, as in ClearVariableMonitoringResponse, but the entries may lack an
// id. Match them by component, variable and type when no id is present.
struct SetVariableMonitoringResponse {
  std::vector<SetMonitoringResultType> set_monitoring_result{};
  friend bool operator==(const SetVariableMonitoringResponse&, const SetVariableMonitoringResponse&) = default;
};
constexpr auto json_describe(json::tag<SetVariableMonitoringResponse>) {
  using T = SetVariableMonitoringResponse;
  return json::record("SetVariableMonitoringResponse", json::member("setMonitoringResult", &T::set_monitoring_result));
}

// One reply can hold both accepted and refused settings, so a non-empty list alone does not show
// success. Look at attribute_status in each entry.
struct SetVariablesResponse {
  std::vector<SetVariableResultType> set_variable_result{};
  friend bool operator==(const SetVariablesResponse&, const SetVariablesResponse&) = default;
};
constexpr auto json_describe(json::tag<SetVariablesResponse>) {
  using T = SetVariablesResponse;
  return json::record("SetVariablesResponse", json::member("setVariableResult", &T::set_variable_result));
}

// The reply holds only the outcome of the trigger call; the triggered message itself has no place
// in this record.
struct TriggerMessageResponse {
  TriggerMessageStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const TriggerMessageResponse&, const TriggerMessageResponse&) = default;
};
constexpr auto json_describe(json::tag<TriggerMessageResponse>) {
  using T = TriggerMessageResponse;
  return json::record("TriggerMessageResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

// Neither the EVSE nor the connector is repeated in the reply, so the caller must remember which
// connector it asked about.
struct UnlockConnectorResponse {
  UnlockStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const UnlockConnectorResponse&, const UnlockConnectorResponse&) = default;
};
constexpr auto json_describe(json::tag<UnlockConnectorResponse>) {
  using T = UnlockConnectorResponse;
  return json::record("UnlockConnectorResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

// The record carries no request id or installation progress, just the status and optional details
// of the call.
struct UpdateFirmwareResponse {
  UpdateFirmwareStatusEnumType status{};
  std::optional<StatusInfoType> status_info{};
  friend bool operator==(const UpdateFirmwareResponse&, const UpdateFirmwareResponse&) = default;
};
constexpr auto json_describe(json::tag<UpdateFirmwareResponse>) {
  using T = UpdateFirmwareResponse;
  return json::record("UpdateFirmwareResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

}  // namespace radu::ocpp_v201

// Readers and writers compiled once, in replies.cpp.
namespace radu::json {
// With these declarations, source files that include the header refer to RecordInfo members built
// in replies.cpp instead of instantiating the non-inline ones again. Keep the list in step with
// that file, and keep it after the structs and json_describe overloads. The nested identity
// records are absent because identity.hpp already declares theirs.
extern template struct RecordInfo<ocpp_v201::ClearMonitoringResultType>;
extern template struct RecordInfo<ocpp_v201::GetVariableResultType>;
extern template struct RecordInfo<ocpp_v201::SetMonitoringResultType>;
extern template struct RecordInfo<ocpp_v201::SetVariableResultType>;
extern template struct RecordInfo<ocpp_v201::CancelReservationResponse>;
extern template struct RecordInfo<ocpp_v201::ChangeAvailabilityResponse>;
extern template struct RecordInfo<ocpp_v201::ClearCacheResponse>;
extern template struct RecordInfo<ocpp_v201::ClearChargingProfileResponse>;
extern template struct RecordInfo<ocpp_v201::ClearVariableMonitoringResponse>;
extern template struct RecordInfo<ocpp_v201::GetBaseReportResponse>;
extern template struct RecordInfo<ocpp_v201::GetChargingProfilesResponse>;
extern template struct RecordInfo<ocpp_v201::GetCompositeScheduleResponse>;
extern template struct RecordInfo<ocpp_v201::GetLocalListVersionResponse>;
extern template struct RecordInfo<ocpp_v201::GetLogResponse>;
extern template struct RecordInfo<ocpp_v201::GetTransactionStatusResponse>;
extern template struct RecordInfo<ocpp_v201::GetVariablesResponse>;
extern template struct RecordInfo<ocpp_v201::RequestStartTransactionResponse>;
extern template struct RecordInfo<ocpp_v201::RequestStopTransactionResponse>;
extern template struct RecordInfo<ocpp_v201::ReserveNowResponse>;
extern template struct RecordInfo<ocpp_v201::ResetResponse>;
extern template struct RecordInfo<ocpp_v201::SendLocalListResponse>;
extern template struct RecordInfo<ocpp_v201::SetChargingProfileResponse>;
extern template struct RecordInfo<ocpp_v201::SetMonitoringBaseResponse>;
extern template struct RecordInfo<ocpp_v201::SetVariableMonitoringResponse>;
extern template struct RecordInfo<ocpp_v201::SetVariablesResponse>;
extern template struct RecordInfo<ocpp_v201::TriggerMessageResponse>;
extern template struct RecordInfo<ocpp_v201::UnlockConnectorResponse>;
extern template struct RecordInfo<ocpp_v201::UpdateFirmwareResponse>;
}  // namespace radu::json
