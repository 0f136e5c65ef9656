/*
 * Defines the JSON shapes of these routes as plain structs, each paired with a json_describe
 * overload that ties member names to fields. The overload is picked by its json::tag argument, so
 * generic code such as read_json_body can work on a record without knowing its type. Optional
 * fields keep "not given" apart from zero or empty text, and the defaults of the other fields give
 * a freshly made record defined values. The openapi_facts overloads at the end follow the same tag
 * scheme for the API document.
 */
#pragma once
// The request and response records of the charging profile and schedule routes.
// Choice members are free text, interpreted by the endpoints.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/http/modules/commands/dto_command_records.hpp"
#include "shared/json/record.hpp"

namespace radu::http::modules::commands {

// The handler uses evse_id twice, for the command and for the stored copy. The copy's other
// profile data comes from what the dispatcher reports as sent, not from this record.
struct SetChargingProfileRequest {
  std::int32_t evse_id = 0;
  // Held as raw JSON, so its inner shape is not described here. set_charging_profile moves it into
  // the dispatcher call and must not read it afterwards.
  json::Value charging_profile;
};
// Found by argument-dependent lookup: the tag carries a type of this namespace, so the overload
// must stay in the same namespace as its record.
constexpr auto json_describe(json::tag<SetChargingProfileRequest>) {
  using T = SetChargingProfileRequest;
  // The quoted names are the API's, the pointers are the code's. Renaming a field leaves the JSON
  // as it was; changing a quoted name changes what clients must send.
  return json::record("SetChargingProfileRequest", json::member("evse_id", &T::evse_id),
                      json::member("charging_profile", &T::charging_profile));
}

// All four members are optional and independent, so a body may give several, one or none. A
// stack_level of 0 is a given value, unlike an absent one.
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
  // An absent list and an empty one are different values here, so code that reads it must decide
  // on both.
  std::optional<std::vector<std::int32_t>> profile_ids;
};
constexpr auto json_describe(json::tag<GetChargingProfilesHttpRequest>) {
  using T = GetChargingProfilesHttpRequest;
  return json::record("GetChargingProfilesHttpRequest", json::member("request_id", &T::request_id),
                      json::member("evse_id", &T::evse_id), json::member("purpose", &T::purpose),
                      json::member("stack_level", &T::stack_level), json::member("profile_ids", &T::profile_ids));
}

// Carries a status word alone; the profiles themselves have no place in this answer.
struct GetChargingProfilesHttpResponse {
  std::string status;
};
constexpr auto json_describe(json::tag<GetChargingProfilesHttpResponse>) {
  return json::record("GetChargingProfilesHttpResponse",
                      json::member("status", &GetChargingProfilesHttpResponse::status));
}

struct GetCompositeScheduleRequest {
  // For example, 2147483648 fits in 64 bits and can still be compared with kMaxConnectorNumber
  // (2147483647).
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

// Only status is a plain member, so an answer without a schedule can be built by leaving the other
// three unset.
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

// The listed form of a stored profile. Its times are text, while stored_profile fills the row with
// time values, so they need formatting on the way out. id and profile_id are separate numbers:
// profile_id is the one taken from the sent profile.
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
  // JSON kept as text inside a string member, unlike the nested value in
  // GetCompositeScheduleResponse, so a reader has to parse it a second time.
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

// The list sits under a named member rather than being the top-level value, so an empty result is
// still an object and members can be added beside it.
struct ChargingProfileListResponse {
  std::vector<ChargingProfileDto> profiles;
};
constexpr auto json_describe(json::tag<ChargingProfileListResponse>) {
  return json::record("ChargingProfileListResponse", json::member("profiles", &ChargingProfileListResponse::profiles));
}

}  // namespace radu::http::modules::commands

namespace radu::http::openapi {
// An incomplete type is enough to declare functions that return it, which spares this header the
// full definition. Code that calls or defines them needs the complete type.
struct RecordFacts;
}  // namespace radu::http::openapi

namespace radu::http::modules::commands {

// What the API document says of these records beyond their member tables, defined in
// dto_openapi.cpp. Declared here so that every use of a record's schema sees them.
openapi::RecordFacts openapi_facts(json::tag<SetChargingProfileRequest>);
openapi::RecordFacts openapi_facts(json::tag<ClearChargingProfileRequest>);
openapi::RecordFacts openapi_facts(json::tag<ChargingProfileDto>);
openapi::RecordFacts openapi_facts(json::tag<ChargingProfileListResponse>);
openapi::RecordFacts openapi_facts(json::tag<GetChargingProfilesHttpRequest>);
openapi::RecordFacts openapi_facts(json::tag<GetChargingProfilesHttpResponse>);
openapi::RecordFacts openapi_facts(json::tag<GetCompositeScheduleRequest>);
openapi::RecordFacts openapi_facts(json::tag<GetCompositeScheduleResponse>);

}  // namespace radu::http::modules::commands
