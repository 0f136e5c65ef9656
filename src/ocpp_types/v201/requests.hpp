// The OCPP 2.0.1 requests the central system sends to a station, with the datatypes only
// they carry (variable data, monitoring data, firmware and log parameters). Written by the
// command flows; they read too (object and array form), as every record does.
// Records are plain values; their readers and writers keep no state (any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocpp_types/v201/charging.hpp"
#include "ocpp_types/v201/identity.hpp"
#include "shared/json/codec_decimal.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"

namespace radu::ocpp_v201 {

// Models the commands sent to a station as aggregates, each with a json_describe overload that
// ties wire names to members. A command flow fills a struct and hands it to the JSON layer, which
// finds the description through json::tag and works through the RecordInfo instantiations declared
// at the end. Optional members keep "not sent" apart from zero, false or an empty list, and in
// several commands that difference changes what the station acts on. Records hold no cross-field
// checks, so the caller must supply a meaningful combination.
struct FirmwareType {
  std::string location{};
  time::UtcDateTime retrieve_date_time;
  // Empty when no installation time is prescribed. A default-constructed time would be written as
  // a real moment, so leave the optional empty instead.
  std::optional<time::UtcDateTime> install_date_time{};
  std::optional<std::string> signing_certificate{};
  std::optional<std::string> signature{};
  friend bool operator==(const FirmwareType&, const FirmwareType&) = default;
};
constexpr auto json_describe(json::tag<FirmwareType>) {
  using T = FirmwareType;
  // Both times name json::DateTime201, and the same codec serves the plain member and the optional
  // one. Keep it on any time member added here, so that the times of one message share a format.
  return json::record("FirmwareType", json::member("location", &T::location),
                      json::member<json::DateTime201>("retrieveDateTime", &T::retrieve_date_time),
                      json::member<json::DateTime201>("installDateTime", &T::install_date_time),
                      json::member("signingCertificate", &T::signing_certificate),
                      json::member("signature", &T::signature));
}

struct GetVariableDataType {
  // Empty asks for the Actual attribute by the protocol's default. Comparing a request with its
  // reply may need that default applied first, since empty and Actual are different values here.
  std::optional<AttributeEnumType> attribute_type{};
  ComponentType component{};
  VariableType variable{};
  friend bool operator==(const GetVariableDataType&, const GetVariableDataType&) = default;
};
constexpr auto json_describe(json::tag<GetVariableDataType>) {
  using T = GetVariableDataType;
  return json::record("GetVariableDataType", json::member("attributeType", &T::attribute_type),
                      json::member("component", &T::component), json::member("variable", &T::variable));
}

struct LogParametersType {
  std::string remote_location{};
  // Either bound can be left out on its own, which leaves the log range open on that side. With
  // only oldest_timestamp set, the station is asked for everything from that moment on.
  std::optional<time::UtcDateTime> oldest_timestamp{};
  std::optional<time::UtcDateTime> latest_timestamp{};
  friend bool operator==(const LogParametersType&, const LogParametersType&) = default;
};
constexpr auto json_describe(json::tag<LogParametersType>) {
  using T = LogParametersType;
  return json::record("LogParametersType", json::member("remoteLocation", &T::remote_location),
                      json::member<json::DateTime201>("oldestTimestamp", &T::oldest_timestamp),
                      json::member<json::DateTime201>("latestTimestamp", &T::latest_timestamp));
}

struct SetMonitoringDataType {
  // Left empty to create a monitor, since the station assigns its number; set to replace the
  // existing monitor that has this id. A 0 put here as a placeholder would ask for monitor 0 to be
  // replaced.
  std::optional<std::int32_t> id{};
  // Optional here but a plain bool in VariableMonitoringType, so copying from this record to that
  // one needs a value for the empty case; the protocol's default is false.
  std::optional<bool> transaction{};
  decimal::Decimal value;
  MonitorEnumType type{};
  // Starts at 0, which is the most severe level in the protocol and not a neutral value. Set it
  // explicitly for a monitor of lesser importance.
  std::uint8_t severity{};
  ComponentType component{};
  VariableType variable{};
  friend bool operator==(const SetMonitoringDataType&, const SetMonitoringDataType&) = default;
};
constexpr auto json_describe(json::tag<SetMonitoringDataType>) {
  using T = SetMonitoringDataType;
  return json::record("SetMonitoringDataType", json::member("id", &T::id), json::member("transaction", &T::transaction),
                      json::member("value", &T::value), json::member("type", &T::type),
                      json::member("severity", &T::severity), json::member("component", &T::component),
                      json::member("variable", &T::variable));
}

struct SetVariableDataType {
  std::optional<AttributeEnumType> attribute_type{};
  // Sent as text for any data type, so the caller formats numbers and booleans itself. It is not
  // optional: an empty string is a value to be written, not a request to leave the variable alone.
  std::string attribute_value{};
  ComponentType component{};
  VariableType variable{};
  friend bool operator==(const SetVariableDataType&, const SetVariableDataType&) = default;
};
constexpr auto json_describe(json::tag<SetVariableDataType>) {
  using T = SetVariableDataType;
  return json::record("SetVariableDataType", json::member("attributeType", &T::attribute_type),
                      json::member("attributeValue", &T::attribute_value), json::member("component", &T::component),
                      json::member("variable", &T::variable));
}

struct CancelReservationRequest {
  // The same number that ReserveNowRequest carries in its id member; the two messages use
  // different wire names for it.
  std::int32_t reservation_id{};
  friend bool operator==(const CancelReservationRequest&, const CancelReservationRequest&) = default;
};
constexpr auto json_describe(json::tag<CancelReservationRequest>) {
  using T = CancelReservationRequest;
  return json::record("CancelReservationRequest", json::member("reservationId", &T::reservation_id));
}

struct ChangeAvailabilityRequest {
  OperationalStatusEnumType operational_status{};
  // Empty addresses the whole station. Forgetting to set it therefore widens the command from one
  // EVSE to all of them.
  std::optional<EVSEType> evse{};
  friend bool operator==(const ChangeAvailabilityRequest&, const ChangeAvailabilityRequest&) = default;
};
constexpr auto json_describe(json::tag<ChangeAvailabilityRequest>) {
  using T = ChangeAvailabilityRequest;
  return json::record("ChangeAvailabilityRequest", json::member("operationalStatus", &T::operational_status),
                      json::member("evse", &T::evse));
}

struct ClearCacheRequest {
  friend bool operator==(const ClearCacheRequest&, const ClearCacheRequest&) = default;
};
// The command has no parameters, so its name is the whole description and all values of the type
// are equal.
constexpr auto json_describe(json::tag<ClearCacheRequest>) { return json::record("ClearCacheRequest"); }

struct ClearChargingProfileRequest {
  // Names one profile directly, while the criteria below select by properties. Nothing in the type
  // requires either to be set, so a value-initialised request leaves both out.
  std::optional<std::int32_t> charging_profile_id{};
  std::optional<ClearChargingProfileType> charging_profile_criteria{};
  friend bool operator==(const ClearChargingProfileRequest&, const ClearChargingProfileRequest&) = default;
};
constexpr auto json_describe(json::tag<ClearChargingProfileRequest>) {
  using T = ClearChargingProfileRequest;
  return json::record("ClearChargingProfileRequest", json::member("chargingProfileId", &T::charging_profile_id),
                      json::member("chargingProfileCriteria", &T::charging_profile_criteria));
}

struct ClearVariableMonitoringRequest {
  // A list despite its singular name, which follows the wire name "id". It takes the numbers that
  // monitoring reports give in VariableMonitoringType::id.
  std::vector<std::int32_t> id{};
  friend bool operator==(const ClearVariableMonitoringRequest&, const ClearVariableMonitoringRequest&) = default;
};
constexpr auto json_describe(json::tag<ClearVariableMonitoringRequest>) {
  using T = ClearVariableMonitoringRequest;
  return json::record("ClearVariableMonitoringRequest", json::member("id", &T::id));
}

struct GetBaseReportRequest {
  // Chosen by the sender and repeated by the station in its NotifyReportRequest messages. Two
  // reports in progress with the same id could not be told apart.
  std::int32_t request_id{};
  ReportBaseEnumType report_base{};
  friend bool operator==(const GetBaseReportRequest&, const GetBaseReportRequest&) = default;
};
constexpr auto json_describe(json::tag<GetBaseReportRequest>) {
  using T = GetBaseReportRequest;
  return json::record("GetBaseReportRequest", json::member("requestId", &T::request_id),
                      json::member("reportBase", &T::report_base));
}

struct GetChargingProfilesRequest {
  std::int32_t request_id{};
  // Empty and 0 ask different things: empty covers the profiles of all EVSEs and the station,
  // while 0 asks only for those set on the station itself. Do not fold one into the other.
  std::optional<std::int32_t> evse_id{};
  // Holds selection criteria, not a profile, although SetChargingProfileRequest uses the same
  // member name and wire name for a ChargingProfileType.
  ChargingProfileCriterionType charging_profile{};
  friend bool operator==(const GetChargingProfilesRequest&, const GetChargingProfilesRequest&) = default;
};
constexpr auto json_describe(json::tag<GetChargingProfilesRequest>) {
  using T = GetChargingProfilesRequest;
  return json::record("GetChargingProfilesRequest", json::member("requestId", &T::request_id),
                      json::member("evseId", &T::evse_id), json::member("chargingProfile", &T::charging_profile));
}

struct GetCompositeScheduleRequest {
  // Length of the wanted schedule in seconds, so one hour is 3600. The initial 0 asks for an empty
  // span and has to be overwritten.
  std::int32_t duration{};
  std::optional<ChargingRateUnitEnumType> charging_rate_unit{};
  // Required, and 0 is meaningful: it asks for the schedule of the grid connection as a whole. An
  // unset member therefore yields a valid but different question.
  std::int32_t evse_id{};
  friend bool operator==(const GetCompositeScheduleRequest&, const GetCompositeScheduleRequest&) = default;
};
constexpr auto json_describe(json::tag<GetCompositeScheduleRequest>) {
  using T = GetCompositeScheduleRequest;
  return json::record("GetCompositeScheduleRequest", json::member("duration", &T::duration),
                      json::member("chargingRateUnit", &T::charging_rate_unit), json::member("evseId", &T::evse_id));
}

struct GetLocalListVersionRequest {
  friend bool operator==(const GetLocalListVersionRequest&, const GetLocalListVersionRequest&) = default;
};
constexpr auto json_describe(json::tag<GetLocalListVersionRequest>) {
  return json::record("GetLocalListVersionRequest");
}

struct GetLogRequest {
  LogEnumType log_type{};
  // Lets later log status notifications be matched to this request, so it should differ between
  // uploads that may overlap.
  std::int32_t request_id{};
  // Empty leaves the number of attempts to the station, while 0 asks it not to retry. The interval
  // below is in seconds and is just as independent: setting one does not set the other.
  std::optional<std::int32_t> retries{};
  std::optional<std::int32_t> retry_interval{};
  LogParametersType log{};
  friend bool operator==(const GetLogRequest&, const GetLogRequest&) = default;
};
constexpr auto json_describe(json::tag<GetLogRequest>) {
  using T = GetLogRequest;
  return json::record("GetLogRequest", json::member("logType", &T::log_type), json::member("requestId", &T::request_id),
                      json::member("retries", &T::retries), json::member("retryInterval", &T::retry_interval),
                      json::member("log", &T::log));
}

struct GetTransactionStatusRequest {
  // With an id the question is about that transaction; without one it is about queued transaction
  // messages in general. An engaged but empty string is neither, so use nullopt for the general
  // question.
  std::optional<std::string> transaction_id{};
  friend bool operator==(const GetTransactionStatusRequest&, const GetTransactionStatusRequest&) = default;
};
constexpr auto json_describe(json::tag<GetTransactionStatusRequest>) {
  using T = GetTransactionStatusRequest;
  return json::record("GetTransactionStatusRequest", json::member("transactionId", &T::transaction_id));
}

struct GetVariablesRequest {
  // Entries are written in vector order. An empty vector is still a list, since the member is not
  // optional, so the caller should have at least one entry before sending.
  std::vector<GetVariableDataType> get_variable_data{};
  friend bool operator==(const GetVariablesRequest&, const GetVariablesRequest&) = default;
};
constexpr auto json_describe(json::tag<GetVariablesRequest>) {
  using T = GetVariablesRequest;
  return json::record("GetVariablesRequest", json::member("getVariableData", &T::get_variable_data));
}

// The optional evse_id comes first, so positional initialisation follows that order: {2, 7, token}
// means EVSE 2 and remote start 7. Leaving out the EVSE takes {std::nullopt, 7, token}; writing
// {7, token} would put 7 into evse_id and then fail to compile on the token.
struct RequestStartTransactionRequest {
  std::optional<std::int32_t> evse_id{};
  // Chosen by the sender; the station reports it back with the transaction it starts, which is how
  // a remote start is matched to its outcome. Reusing a number still in use makes that match
  // ambiguous.
  std::int32_t remote_start_id{};
  IdTokenType id_token{};
  std::optional<ChargingProfileType> charging_profile{};
  std::optional<IdTokenType> group_id_token{};
  friend bool operator==(const RequestStartTransactionRequest&, const RequestStartTransactionRequest&) = default;
};
constexpr auto json_describe(json::tag<RequestStartTransactionRequest>) {
  using T = RequestStartTransactionRequest;
  return json::record("RequestStartTransactionRequest", json::member("evseId", &T::evse_id),
                      json::member("remoteStartId", &T::remote_start_id), json::member("idToken", &T::id_token),
                      json::member("chargingProfile", &T::charging_profile),
                      json::member("groupIdToken", &T::group_id_token));
}

struct RequestStopTransactionRequest {
  // A string, as transaction ids are made by the station in this protocol version. It is required
  // here but optional in GetTransactionStatusRequest, so an optional taken from there must be
  // checked first.
  std::string transaction_id{};
  friend bool operator==(const RequestStopTransactionRequest&, const RequestStopTransactionRequest&) = default;
};
constexpr auto json_describe(json::tag<RequestStopTransactionRequest>) {
  using T = RequestStopTransactionRequest;
  return json::record("RequestStopTransactionRequest", json::member("transactionId", &T::transaction_id));
}

struct ReserveNowRequest {
  // Identifies the reservation, not the EVSE or the token. Keep it, since CancelReservationRequest
  // needs the same number in reservation_id.
  std::int32_t id{};
  // Has no braces and no optional around it, so some time is always written. Set it explicitly;
  // the default of UtcDateTime is not a sensible expiry.
  time::UtcDateTime expiry_date_time;
  std::optional<ConnectorEnumType> connector_type{};
  // Empty leaves the EVSE open, and connector_type can then narrow the choice. With both empty the
  // reservation is for any EVSE of the station.
  std::optional<std::int32_t> evse_id{};
  IdTokenType id_token{};
  std::optional<IdTokenType> group_id_token{};
  friend bool operator==(const ReserveNowRequest&, const ReserveNowRequest&) = default;
};
constexpr auto json_describe(json::tag<ReserveNowRequest>) {
  using T = ReserveNowRequest;
  return json::record("ReserveNowRequest", json::member("id", &T::id),
                      json::member<json::DateTime201>("expiryDateTime", &T::expiry_date_time),
                      json::member("connectorType", &T::connector_type), json::member("evseId", &T::evse_id),
                      json::member("idToken", &T::id_token), json::member("groupIdToken", &T::group_id_token));
}

struct ResetRequest {
  ResetEnumType type{};
  // Empty resets the whole station and a value resets only that EVSE, so a lost value has a wider
  // effect than intended.
  std::optional<std::int32_t> evse_id{};
  friend bool operator==(const ResetRequest&, const ResetRequest&) = default;
};
constexpr auto json_describe(json::tag<ResetRequest>) {
  using T = ResetRequest;
  return json::record("ResetRequest", json::member("type", &T::type), json::member("evseId", &T::evse_id));
}

struct SendLocalListRequest {
  // The version the list has after the update, which GetLocalListVersionRequest later asks for.
  std::int32_t version_number{};
  UpdateEnumType update_type{};
  // A missing list and an empty one are kept apart and compare unequal. Which entries remain on
  // the station depends on update_type together with this list, so set both deliberately.
  std::optional<std::vector<AuthorizationDataType>> local_authorization_list{};
  friend bool operator==(const SendLocalListRequest&, const SendLocalListRequest&) = default;
};
constexpr auto json_describe(json::tag<SendLocalListRequest>) {
  using T = SendLocalListRequest;
  return json::record("SendLocalListRequest", json::member("versionNumber", &T::version_number),
                      json::member("updateType", &T::update_type),
                      json::member("localAuthorizationList", &T::local_authorization_list));
}

struct SetChargingProfileRequest {
  // Starts at 0, which addresses the station as a whole and not a single EVSE. A forgotten
  // assignment can therefore apply the profile far more widely than meant.
  std::int32_t evse_id{};
  ChargingProfileType charging_profile{};
  friend bool operator==(const SetChargingProfileRequest&, const SetChargingProfileRequest&) = default;
};
constexpr auto json_describe(json::tag<SetChargingProfileRequest>) {
  using T = SetChargingProfileRequest;
  return json::record("SetChargingProfileRequest", json::member("evseId", &T::evse_id),
                      json::member("chargingProfile", &T::charging_profile));
}

struct SetMonitoringBaseRequest {
  MonitoringBaseEnumType monitoring_base{};
  friend bool operator==(const SetMonitoringBaseRequest&, const SetMonitoringBaseRequest&) = default;
};
constexpr auto json_describe(json::tag<SetMonitoringBaseRequest>) {
  using T = SetMonitoringBaseRequest;
  return json::record("SetMonitoringBaseRequest", json::member("monitoringBase", &T::monitoring_base));
}

struct SetVariableMonitoringRequest {
  // Several monitors can be set in one message, and entries with and without an id may be mixed,
  // so one list can both create and replace.
  std::vector<SetMonitoringDataType> set_monitoring_data{};
  friend bool operator==(const SetVariableMonitoringRequest&, const SetVariableMonitoringRequest&) = default;
};
constexpr auto json_describe(json::tag<SetVariableMonitoringRequest>) {
  using T = SetVariableMonitoringRequest;
  return json::record("SetVariableMonitoringRequest", json::member("setMonitoringData", &T::set_monitoring_data));
}

struct SetVariablesRequest {
  // The component and variable are repeated in each entry, so one message can write to unrelated
  // components. For two attributes of one variable, add two entries that differ in attribute_type.
  std::vector<SetVariableDataType> set_variable_data{};
  friend bool operator==(const SetVariablesRequest&, const SetVariablesRequest&) = default;
};
constexpr auto json_describe(json::tag<SetVariablesRequest>) {
  using T = SetVariablesRequest;
  return json::record("SetVariablesRequest", json::member("setVariableData", &T::set_variable_data));
}

struct TriggerMessageRequest {
  MessageTriggerEnumType requested_message{};
  // Narrows the trigger to one EVSE; empty leaves it unrestricted. It matters only for messages
  // that concern an EVSE.
  std::optional<EVSEType> evse{};
  friend bool operator==(const TriggerMessageRequest&, const TriggerMessageRequest&) = default;
};
constexpr auto json_describe(json::tag<TriggerMessageRequest>) {
  using T = TriggerMessageRequest;
  return json::record("TriggerMessageRequest", json::member("requestedMessage", &T::requested_message),
                      json::member("evse", &T::evse));
}

struct UnlockConnectorRequest {
  // EVSEs and connectors are both numbered from 1, so the initial zeros name no connector.
  // Positional initialisation takes the EVSE first: {2, 1} is connector 1 of EVSE 2, and swapping
  // the two still compiles.
  std::int32_t evse_id{};
  std::int32_t connector_id{};
  friend bool operator==(const UnlockConnectorRequest&, const UnlockConnectorRequest&) = default;
};
constexpr auto json_describe(json::tag<UnlockConnectorRequest>) {
  using T = UnlockConnectorRequest;
  return json::record("UnlockConnectorRequest", json::member("evseId", &T::evse_id),
                      json::member("connectorId", &T::connector_id));
}

// The two optional retry settings precede the required request_id, so a braced list starting with
// 5 sets retries to 5 and leaves request_id at 0. Naming the members avoids that; the order should
// stay in step with the description below.
struct UpdateFirmwareRequest {
  std::optional<std::int32_t> retries{};
  std::optional<std::int32_t> retry_interval{};
  std::int32_t request_id{};
  FirmwareType firmware{};
  friend bool operator==(const UpdateFirmwareRequest&, const UpdateFirmwareRequest&) = default;
};
constexpr auto json_describe(json::tag<UpdateFirmwareRequest>) {
  using T = UpdateFirmwareRequest;
  return json::record("UpdateFirmwareRequest", json::member("retries", &T::retries),
                      json::member("retryInterval", &T::retry_interval), json::member("requestId", &T::request_id),
                      json::member("firmware", &T::firmware));
}

}  // namespace radu::ocpp_v201

// Readers and writers compiled once, in requests.cpp.
namespace radu::json {
// These lines promise that the instantiations exist elsewhere, which keeps the readers and writers
// from being generated again in every source that includes the header. They follow the
// descriptions, so the json_describe functions are already defined when RecordInfo is named.
// Dropping a line here would still build, at the cost of repeated instantiation; dropping only its
// partner in the source file could leave symbols unresolved.
extern template struct RecordInfo<ocpp_v201::FirmwareType>;
extern template struct RecordInfo<ocpp_v201::GetVariableDataType>;
extern template struct RecordInfo<ocpp_v201::LogParametersType>;
extern template struct RecordInfo<ocpp_v201::SetMonitoringDataType>;
extern template struct RecordInfo<ocpp_v201::SetVariableDataType>;
extern template struct RecordInfo<ocpp_v201::CancelReservationRequest>;
extern template struct RecordInfo<ocpp_v201::ChangeAvailabilityRequest>;
extern template struct RecordInfo<ocpp_v201::ClearCacheRequest>;
extern template struct RecordInfo<ocpp_v201::ClearChargingProfileRequest>;
extern template struct RecordInfo<ocpp_v201::ClearVariableMonitoringRequest>;
extern template struct RecordInfo<ocpp_v201::GetBaseReportRequest>;
extern template struct RecordInfo<ocpp_v201::GetChargingProfilesRequest>;
extern template struct RecordInfo<ocpp_v201::GetCompositeScheduleRequest>;
extern template struct RecordInfo<ocpp_v201::GetLocalListVersionRequest>;
extern template struct RecordInfo<ocpp_v201::GetLogRequest>;
extern template struct RecordInfo<ocpp_v201::GetTransactionStatusRequest>;
extern template struct RecordInfo<ocpp_v201::GetVariablesRequest>;
extern template struct RecordInfo<ocpp_v201::RequestStartTransactionRequest>;
extern template struct RecordInfo<ocpp_v201::RequestStopTransactionRequest>;
extern template struct RecordInfo<ocpp_v201::ReserveNowRequest>;
extern template struct RecordInfo<ocpp_v201::ResetRequest>;
extern template struct RecordInfo<ocpp_v201::SendLocalListRequest>;
extern template struct RecordInfo<ocpp_v201::SetChargingProfileRequest>;
extern template struct RecordInfo<ocpp_v201::SetMonitoringBaseRequest>;
extern template struct RecordInfo<ocpp_v201::SetVariableMonitoringRequest>;
extern template struct RecordInfo<ocpp_v201::SetVariablesRequest>;
extern template struct RecordInfo<ocpp_v201::TriggerMessageRequest>;
extern template struct RecordInfo<ocpp_v201::UnlockConnectorRequest>;
extern template struct RecordInfo<ocpp_v201::UpdateFirmwareRequest>;
}  // namespace radu::json
