/*
 * Defines the JSON bodies that the charge point and connector routes read and write. Each record
 * is a plain struct followed by a json_describe overload that ties JSON names to member pointers,
 * and some requests add a validate method that returns the broken rules as a list, empty when the
 * body is acceptable. Validation is a separate step after reading, so a handler has to call it
 * before using the values. Compile-time checks tie each struct to its table, and the openapi_facts
 * overloads declared at the end add the texts for the API document.
 */
#pragma once
// The records of the charge point and connector routes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/http/common/rules.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"
#include "shared/utils/record_fields.hpp"

namespace radu::http::openapi {
// A declaration is enough here, because a function may be declared with an incomplete return type.
// Code that calls or defines openapi_facts needs the full type from the openapi headers.
struct RecordFacts;
}

namespace radu::http::modules::charge_points {

// The limits in these texts are written out again as numbers in the validate methods, so a changed
// limit must be changed in both places.
inline constexpr std::string_view kIdRuleText = "id must be 1–64 characters";
inline constexpr std::string_view kConnectorsRuleText = "num_connectors must be 0–32";
inline constexpr std::string_view kPasswordRuleText = "password must be 8–128 characters";
inline constexpr std::string_view kPricePerMinuteRuleText = "price_per_minute must not be negative";
inline constexpr std::string_view kSessionFeeRuleText = "session_fee must not be negative";

struct CreateChargePointRequest {
  std::string id;
  std::optional<std::string> vendor;
  std::optional<std::string> model;
  std::optional<std::string> serial_number;
  std::uint32_t num_connectors = 0;

  // id of 1 to 64 characters; num_connectors at most 32.
  std::vector<RuleFailure> validate() const {
    // Failures are gathered rather than returned at the first one: an id of 65 characters with 33
    // connectors gives two entries, the id first.
    std::vector<RuleFailure> out;
    const std::size_t n = char_count(id);
    // Both ends are allowed: 1 and 64 pass, while an empty id and one of 65 fail.
    if (n < 1 || n > 64) out.push_back({"id", std::string(kIdRuleText)});
    // The type is unsigned, so only the upper end needs a check: 0 and 32 pass, 33 fails.
    if (num_connectors > 32) out.push_back({"num_connectors", std::string(kConnectorsRuleText)});
    return out;
  }
};
// Selected by the tag's type. The record's namespace is associated with the tag, so
// argument-dependent lookup finds this overload from generic JSON code elsewhere. Only
// num_connectors is marked default_if_missing, which leaves it at 0 when the body omits it.
constexpr auto json_describe(json::tag<CreateChargePointRequest>) {
  using T = CreateChargePointRequest;
  return json::record("CreateChargePointRequest", json::member("id", &T::id), json::member("vendor", &T::vendor),
                      json::member("model", &T::model), json::member("serial_number", &T::serial_number),
                      json::member("num_connectors", &T::num_connectors, json::default_if_missing));
}

// Has no validate method: create_connector checks the range itself. It refuses 0, and also numbers
// above 2147483647, which fit this unsigned member but not the signed stored number.
struct CreateConnectorRequest {
  std::uint32_t connector_id = 0;
};
constexpr auto json_describe(json::tag<CreateConnectorRequest>) {
  return json::record("CreateConnectorRequest", json::member("connector_id", &CreateConnectorRequest::connector_id));
}

struct SetPasswordRequest {
  std::string password;

  // password of 8 to 128 characters.
  std::vector<RuleFailure> validate() const {
    std::vector<RuleFailure> out;
    const std::size_t n = char_count(password);
    // Both ends are allowed: 8 and 128 characters pass, 7 and 129 fail.
    if (n < 8 || n > 128) out.push_back({"password", std::string(kPasswordRuleText)});
    return out;
  }
};
constexpr auto json_describe(json::tag<SetPasswordRequest>) {
  return json::record("SetPasswordRequest", json::member("password", &SetPasswordRequest::password));
}

// The price per kWh and the currency are given with each update, while the two time-based prices
// may be left out. The optionals reach the repository as they are, so an absent price stays
// distinct from a price of 0.
struct UpdateConnectorPricingRequest {
  std::int64_t price_per_kwh = 0;
  std::string currency;
  // Absent: the stored value stays.
  std::optional<std::int64_t> price_per_minute;
  std::optional<std::int64_t> session_fee;

  // The time-based prices are not negative.
  std::vector<RuleFailure> validate() const {
    std::vector<RuleFailure> out;
    // Presence is tested first, since reading an empty optional is undefined. An absent price
    // passes, 0 passes and so can clear a charge, and -1 fails.
    if (price_per_minute && *price_per_minute < 0) out.push_back({"price_per_minute", std::string(kPricePerMinuteRuleText)});
    if (session_fee && *session_fee < 0) out.push_back({"session_fee", std::string(kSessionFeeRuleText)});
    return out;
  }
};
constexpr auto json_describe(json::tag<UpdateConnectorPricingRequest>) {
  using T = UpdateConnectorPricingRequest;
  // The two default_if_missing marks let a body omit the time-based prices, which leaves their
  // optionals empty.
  return json::record("UpdateConnectorPricingRequest", json::member("price_per_kwh", &T::price_per_kwh),
                      json::member("currency", &T::currency),
                      json::member("price_per_minute", &T::price_per_minute, json::default_if_missing),
                      json::member("session_fee", &T::session_fee, json::default_if_missing));
}

// The view of one connector that the list, get and create routes answer with. Prices and amounts
// are whole minor units and energy is whole watt-hours, so no fraction is lost to rounding in the
// JSON. The total and shift counters are separate sets, and the shift set is the one with a reset
// time.
struct ConnectorDto {
  std::uint32_t id = 0;
  std::uint32_t connector_id = 0;
  std::string status;
  std::optional<std::string> error_code;
  std::optional<std::string> error_info;
  std::int64_t price_per_kwh = 0;
  std::string currency;
  std::int64_t total_energy_wh = 0;
  std::int64_t total_amount = 0;
  std::int32_t total_transaction_count = 0;
  std::int64_t shift_energy_wh = 0;
  std::int64_t shift_amount = 0;
  std::int32_t shift_transaction_count = 0;
  // Empty when there is no reset time to report, which differs from a reset at some default date.
  std::optional<time::UtcDateTime> last_shift_reset;
  std::int64_t price_per_minute = 0;
  std::int64_t session_fee = 0;
};
constexpr auto json_describe(json::tag<ConnectorDto>) {
  using T = ConnectorDto;
  // Names are paired with member pointers, so this order need not follow the struct: the
  // time-based prices stand beside the other price here but last in the struct. The reset time
  // names its codec explicitly, to fix its text form as RFC 3339.
  return json::record("ConnectorDto", json::member("id", &T::id), json::member("connector_id", &T::connector_id),
                      json::member("status", &T::status), json::member("error_code", &T::error_code),
                      json::member("error_info", &T::error_info), json::member("price_per_kwh", &T::price_per_kwh),
                      json::member("currency", &T::currency), json::member("price_per_minute", &T::price_per_minute),
                      json::member("session_fee", &T::session_fee),
                      json::member("total_energy_wh", &T::total_energy_wh),
                      json::member("total_amount", &T::total_amount),
                      json::member("total_transaction_count", &T::total_transaction_count),
                      json::member("shift_energy_wh", &T::shift_energy_wh),
                      json::member("shift_amount", &T::shift_amount),
                      json::member("shift_transaction_count", &T::shift_transaction_count),
                      json::member<json::DateTimeRfc3339Z>("last_shift_reset", &T::last_shift_reset));
}

// The full view of a charge point. Its connectors use the same record as the connector routes, so
// a member added to ConnectorDto appears in these answers too.
struct ChargePointDto {
  std::string id;
  // Carries the same value as id, for clients that read the older name, so code that fills the
  // record must set both.
  std::string identity;
  std::optional<std::string> ocpp_version;
  std::optional<std::string> vendor;
  std::optional<std::string> model;
  std::optional<std::string> serial_number;
  std::optional<std::string> firmware_version;
  std::optional<std::string> iccid;
  std::optional<std::string> imsi;
  std::optional<std::string> meter_type;
  std::optional<std::string> meter_serial_number;
  std::string status;
  bool is_online = false;
  std::vector<ConnectorDto> connectors;
  // Required, unlike last_heartbeat, which is empty for a charge point with no heartbeat to
  // report.
  time::UtcDateTime registered_at;
  std::optional<time::UtcDateTime> last_heartbeat;
};
constexpr auto json_describe(json::tag<ChargePointDto>) {
  using T = ChargePointDto;
  return json::record("ChargePointDto", json::member("id", &T::id), json::member("identity", &T::identity),
                      json::member("ocpp_version", &T::ocpp_version), json::member("vendor", &T::vendor),
                      json::member("model", &T::model), json::member("serial_number", &T::serial_number),
                      json::member("firmware_version", &T::firmware_version), json::member("iccid", &T::iccid),
                      json::member("imsi", &T::imsi), json::member("meter_type", &T::meter_type),
                      json::member("meter_serial_number", &T::meter_serial_number), json::member("status", &T::status),
                      json::member("is_online", &T::is_online), json::member("connectors", &T::connectors),
                      json::member<json::DateTimeRfc3339Z>("registered_at", &T::registered_at),
                      json::member<json::DateTimeRfc3339Z>("last_heartbeat", &T::last_heartbeat));
}

// Plain counts that start at 0. The record does not enforce any relation between them, so whoever
// fills it must keep them consistent.
struct ChargePointStats {
  std::uint32_t total = 0;
  std::uint32_t online = 0;
  std::uint32_t offline = 0;
  std::uint32_t charging = 0;
};
constexpr auto json_describe(json::tag<ChargePointStats>) {
  using T = ChargePointStats;
  return json::record("ChargePointStats", json::member("total", &T::total), json::member("online", &T::online),
                      json::member("offline", &T::offline), json::member("charging", &T::charging));
}

// Tells whether a password is set, without ever carrying the password itself.
struct SetPasswordResponse {
  std::string message;
  bool has_password = false;
};
constexpr auto json_describe(json::tag<SetPasswordResponse>) {
  using T = SetPasswordResponse;
  return json::record("SetPasswordResponse", json::member("message", &T::message),
                      json::member("has_password", &T::has_password));
}

// The counters and prices of one connector without its status or error details. It repeats members
// of ConnectorDto instead of sharing a base, so a new counter meant for both has to be added to
// both structs and both tables.
struct ConnectorTotalsResponse {
  // Filled with the number from the request path, which get_connector_totals passes along with the
  // stored connector.
  std::uint32_t connector_id = 0;
  std::int64_t price_per_kwh = 0;
  std::string currency;
  std::int64_t total_energy_wh = 0;
  std::int64_t total_amount = 0;
  std::int32_t total_transaction_count = 0;
  std::int64_t shift_energy_wh = 0;
  std::int64_t shift_amount = 0;
  std::int32_t shift_transaction_count = 0;
  std::optional<time::UtcDateTime> last_shift_reset;
  std::int64_t price_per_minute = 0;
  std::int64_t session_fee = 0;
};
constexpr auto json_describe(json::tag<ConnectorTotalsResponse>) {
  using T = ConnectorTotalsResponse;
  return json::record(
      "ConnectorTotalsResponse", json::member("connector_id", &T::connector_id),
      json::member("price_per_kwh", &T::price_per_kwh), json::member("currency", &T::currency),
      json::member("price_per_minute", &T::price_per_minute), json::member("session_fee", &T::session_fee),
      json::member("total_energy_wh", &T::total_energy_wh), json::member("total_amount", &T::total_amount),
      json::member("total_transaction_count", &T::total_transaction_count),
      json::member("shift_energy_wh", &T::shift_energy_wh), json::member("shift_amount", &T::shift_amount),
      json::member("shift_transaction_count", &T::shift_transaction_count),
      json::member<json::DateTimeRfc3339Z>("last_shift_reset", &T::last_shift_reset));
}

// Each record's member table names every member, so a member added to a record alone
// fails the build.
static_assert(utils::names_every_field<CreateChargePointRequest>(json::member_pointers<CreateChargePointRequest>()),
              "each member of CreateChargePointRequest has its json::member");
// A new record needs its own assertion here, since nothing checks a record that is not listed.
static_assert(utils::names_every_field<CreateConnectorRequest>(json::member_pointers<CreateConnectorRequest>()),
              "each member of CreateConnectorRequest has its json::member");
static_assert(utils::names_every_field<SetPasswordRequest>(json::member_pointers<SetPasswordRequest>()),
              "each member of SetPasswordRequest has its json::member");
static_assert(
    utils::names_every_field<UpdateConnectorPricingRequest>(json::member_pointers<UpdateConnectorPricingRequest>()),
    "each member of UpdateConnectorPricingRequest has its json::member");
static_assert(utils::names_every_field<ConnectorDto>(json::member_pointers<ConnectorDto>()),
              "each member of ConnectorDto has its json::member");
static_assert(utils::names_every_field<ChargePointDto>(json::member_pointers<ChargePointDto>()),
              "each member of ChargePointDto has its json::member");
static_assert(utils::names_every_field<ChargePointStats>(json::member_pointers<ChargePointStats>()),
              "each member of ChargePointStats has its json::member");
static_assert(utils::names_every_field<SetPasswordResponse>(json::member_pointers<SetPasswordResponse>()),
              "each member of SetPasswordResponse has its json::member");
static_assert(utils::names_every_field<ConnectorTotalsResponse>(json::member_pointers<ConnectorTotalsResponse>()),
              "each member of ConnectorTotalsResponse has its json::member");

// What the API document says of each record beyond its member table (dto_openapi.cpp).
openapi::RecordFacts openapi_facts(json::tag<CreateChargePointRequest>);
// Overloads are told apart by the tag alone, so a new record needs its own declaration here and
// its definition in the matching source file.
openapi::RecordFacts openapi_facts(json::tag<CreateConnectorRequest>);
openapi::RecordFacts openapi_facts(json::tag<SetPasswordRequest>);
openapi::RecordFacts openapi_facts(json::tag<UpdateConnectorPricingRequest>);
openapi::RecordFacts openapi_facts(json::tag<ConnectorDto>);
openapi::RecordFacts openapi_facts(json::tag<ChargePointDto>);
openapi::RecordFacts openapi_facts(json::tag<ChargePointStats>);
openapi::RecordFacts openapi_facts(json::tag<SetPasswordResponse>);
openapi::RecordFacts openapi_facts(json::tag<ConnectorTotalsResponse>);

}  // namespace radu::http::modules::charge_points
