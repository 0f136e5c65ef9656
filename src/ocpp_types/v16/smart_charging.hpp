// Smart charging: "SetChargingProfile", "ClearChargingProfile" and
// "GetCompositeSchedule". The requests are written, the replies read.
#pragma once

#include <cstdint>
#include <optional>

#include "ocpp_types/v16/charging_profile.hpp"
#include "ocpp_types/v16/enums.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::ocpp_v16 {

// --- SetChargingProfile --------------------------------------------------------------------------

struct SetChargingProfileRequest {
  // Signed and not optional: left unset it is written as 0.
  std::int32_t connector_id{};
  // One profile, not a list, in spite of the plural name. It is held by value and so always
  // written, unlike the optional profile of RemoteStartTransactionRequest.
  ChargingProfile cs_charging_profiles{};
  friend bool operator==(const SetChargingProfileRequest&, const SetChargingProfileRequest&) = default;
};
constexpr auto json_describe(json::tag<SetChargingProfileRequest>) {
  using T = SetChargingProfileRequest;
  // The key keeps the plural "csChargingProfiles"; the C++ member name has no influence on it.
  return json::record("SetChargingProfileRequest", json::member("connectorId", &T::connector_id),
                      json::member("csChargingProfiles", &T::cs_charging_profiles));
}

struct SetChargingProfileResponse {
  // NotSupported is a refusal too, so compare with Accepted to detect success.
  ChargingProfileStatus status{};
  friend bool operator==(const SetChargingProfileResponse&, const SetChargingProfileResponse&) = default;
};
constexpr auto json_describe(json::tag<SetChargingProfileResponse>) {
  return json::record("SetChargingProfileResponse", json::member("status", &SetChargingProfileResponse::status));
}

// --- ClearChargingProfile ------------------------------------------------------------------------

// Every member optional: with all absent it is written as {}.
struct ClearChargingProfileRequest {
  std::optional<std::int32_t> id{};
  // For the numeric members 0 differs from absent. With connector_id 1 and stack_level 0 the
  // output is {"connectorId":1,"stackLevel":0}; with stack_level unset only connectorId remains.
  // Use std::nullopt, not 0, to leave a criterion out.
  std::optional<std::int32_t> connector_id{};
  std::optional<ChargingProfilePurposeType> charging_profile_purpose{};
  std::optional<std::int32_t> stack_level{};
  friend bool operator==(const ClearChargingProfileRequest&, const ClearChargingProfileRequest&) = default;
};
constexpr auto json_describe(json::tag<ClearChargingProfileRequest>) {
  using T = ClearChargingProfileRequest;
  // "id" is declared first, but the written object starts with chargingProfilePurpose, then
  // connectorId, id and stackLevel.
  return json::record("ClearChargingProfileRequest", json::member("id", &T::id),
                      json::member("connectorId", &T::connector_id),
                      json::member("chargingProfilePurpose", &T::charging_profile_purpose),
                      json::member("stackLevel", &T::stack_level));
}

struct ClearChargingProfileResponse {
  // The negative answer here is Unknown, as this enum has no Rejected.
  ClearChargingProfileStatus status{};
  friend bool operator==(const ClearChargingProfileResponse&, const ClearChargingProfileResponse&) = default;
};
constexpr auto json_describe(json::tag<ClearChargingProfileResponse>) {
  return json::record("ClearChargingProfileResponse", json::member("status", &ClearChargingProfileResponse::status));
}

// --- GetCompositeSchedule ------------------------------------------------------------------------

struct GetCompositeScheduleRequest {
  std::int32_t connector_id{};
  // Signed and unchecked: zero or a negative number would be written as it is, so the caller must
  // supply a sensible length.
  std::int32_t duration{};
  // Left unset, the key is omitted and no unit is asked for. A plain member would send "W", the
  // value 0, instead.
  std::optional<ChargingRateUnitType> charging_rate_unit{};
  friend bool operator==(const GetCompositeScheduleRequest&, const GetCompositeScheduleRequest&) = default;
};
constexpr auto json_describe(json::tag<GetCompositeScheduleRequest>) {
  using T = GetCompositeScheduleRequest;
  return json::record("GetCompositeScheduleRequest", json::member("connectorId", &T::connector_id),
                      json::member("duration", &T::duration), json::member("chargingRateUnit", &T::charging_rate_unit));
}

// "connectorId" is signed here, unlike the connector numbers of charge point calls.
struct GetCompositeScheduleResponse {
  // The only member that is not optional. A reply may carry nothing else, so check each of the
  // others before dereferencing it, even when the status is Accepted.
  GetCompositeScheduleStatus status{};
  std::optional<std::int32_t> connector_id{};
  std::optional<time::UtcDateTime> schedule_start{};
  std::optional<ChargingSchedule> charging_schedule{};
  friend bool operator==(const GetCompositeScheduleResponse&, const GetCompositeScheduleResponse&) = default;
};
constexpr auto json_describe(json::tag<GetCompositeScheduleResponse>) {
  using T = GetCompositeScheduleResponse;
  // The order matters for the array form: status, connectorId, scheduleStart, chargingSchedule.
  // Moving a member would make such a reply land in the wrong fields, while the object form,
  // matched by key, would not change.
  return json::record("GetCompositeScheduleResponse", json::member("status", &T::status),
                      json::member("connectorId", &T::connector_id),
                      json::member<json::DateTime16>("scheduleStart", &T::schedule_start),
                      json::member("chargingSchedule", &T::charging_schedule));
}

}  // namespace radu::ocpp_v16
