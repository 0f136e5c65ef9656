// Records and enumerations declared with the machinery, shaped like the OCPP and
// settings records, for the tests of the JSON layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/json/json.hpp"

namespace radu::json::testing {

namespace json = radu::json;

// --- enumerations ---------------------------------------------------------------------

enum class RemoteStartStopStatus { Accepted, Rejected };
// Argument-dependent lookup on json::tag<RemoteStartStopStatus> also searches the namespace of the
// template's type argument, which is how this overload is found. Each json_describe here must
// therefore stay in the same namespace as the type it describes. The parameter has no name because
// only its type matters, to select the overload.
constexpr auto json_describe(json::tag<RemoteStartStopStatus>) {
  // The strings come without enumerators beside them, so they pair by position: "Accepted" with
  // value 0, "Rejected" with value 1. Reordering either list alone would swap the two names.
  return json::enumeration<RemoteStartStopStatus>("RemoteStartStopStatus", "Accepted", "Rejected");
}

// A new enumerator needs its string at the same place in the list below, or the names after it
// shift by one. VersionMismatch is value 3 and so takes the fourth string.
enum class UpdateStatus { Accepted, Failed, NotSupported, VersionMismatch };
constexpr auto json_describe(json::tag<UpdateStatus>) {
  return json::enumeration<UpdateStatus>("UpdateStatus", "Accepted", "Failed", "NotSupported", "VersionMismatch");
}

enum class MutabilityEnumType { ReadOnly, WriteOnly, ReadWrite };
constexpr auto json_describe(json::tag<MutabilityEnumType>) {
  return json::enumeration<MutabilityEnumType>("MutabilityEnumType", "ReadOnly", "WriteOnly", "ReadWrite");
}

// The smallest case, a name list of length one whose only enumerator has value 0.
enum class Single { Only };
constexpr auto json_describe(json::tag<Single>) { return json::enumeration<Single>("Single", "Only"); }

// SuspendedEV is a prefix of SuspendedEVSE, so a name has to be compared in full. A match on the
// leading characters alone would confuse values 3 and 4.
enum class ChargePointStatus {
  Available,
  Preparing,
  Charging,
  SuspendedEVSE,
  SuspendedEV,
  Finishing,
  Reserved,
  Unavailable,
  Faulted
};
constexpr auto json_describe(json::tag<ChargePointStatus>) {
  return json::enumeration<ChargePointStatus>("ChargePointStatus", "Available", "Preparing", "Charging",
                                              "SuspendedEVSE", "SuspendedEV", "Finishing", "Reserved", "Unavailable",
                                              "Faulted");
}

enum class ChargePointErrorCode { NoError, OtherError };
constexpr auto json_describe(json::tag<ChargePointErrorCode>) {
  return json::enumeration<ChargePointErrorCode>("ChargePointErrorCode", "NoError", "OtherError");
}

// Many names here are prefixes of others, such as W and Wh, V and VA, or var and varh, which again
// calls for comparison of the full length.
enum class UnitOfMeasure { Wh, kWh, varh, kvarh, W, kW, VA, kVA, var, kvar, A, V, Celsius, Fahrenheit, K, Percent };
constexpr auto json_describe(json::tag<UnitOfMeasure>) {
  using E = UnitOfMeasure;
  // Seventeen names serve sixteen enumerators. The misspelt "Celcius" gives its enumerator
  // explicitly through json::alias, so it must not use up a position. "Celsius" then still pairs
  // with value 12 and "Percent" with value 15.
  return json::enumeration<E>("UnitOfMeasure", "Wh", "kWh", "varh", "kvarh", "W", "kW", "VA", "kVA", "var", "kvar", "A",
                              "V", json::alias(E::Celsius, "Celcius"), "Celsius", "Fahrenheit", "K", "Percent");
}

enum class ReadingContext { InterruptionBegin, SamplePeriodic };
constexpr auto json_describe(json::tag<ReadingContext>) {
  // The JSON names contain a dot, which no C++ identifier can, so here the text necessarily
  // differs from the enumerator.
  return json::enumeration<ReadingContext>("ReadingContext", "Interruption.Begin", "Sample.Periodic");
}

// W and A also occur in UnitOfMeasure, but scoped enumerations keep them apart: W is 0 here and 4
// there, A is 1 here and 10 there. Each type needs its own description for that reason.
enum class ChargingRateUnitType { W, A };
constexpr auto json_describe(json::tag<ChargingRateUnitType>) {
  return json::enumeration<ChargingRateUnitType>("ChargingRateUnitType", "W", "A");
}

enum class CostKindEnumType { CarbonDioxideEmission, RelativePricePercentage, RenewableGenerationPercentage };
constexpr auto json_describe(json::tag<CostKindEnumType>) {
  return json::enumeration<CostKindEnumType>("CostKindEnumType", "CarbonDioxideEmission", "RelativePricePercentage",
                                             "RenewableGenerationPercentage");
}

// --- OCPP-like records ----------------------------------------------------------------------

struct StartTransactionRequest {  // ocpp_v16, without its date-time (tested elsewhere)
  // The braces zero the integer. Without them a default-initialised record would hold an
  // indeterminate value, and reading it would be undefined behaviour.
  std::uint32_t connector_id{};
  std::string id_tag;
  std::int32_t meter_start{};
  // An empty optional keeps "no reservation" distinct from a reservation whose number is 0, which
  // a plain integer could not do.
  std::optional<std::int32_t> reservation_id;
  std::string timestamp;
};
constexpr auto json_describe(json::tag<StartTransactionRequest>) {
  using T = StartTransactionRequest;
  // Each JSON name is tied to a pointer to member, so the camelCase key and the snake_case field
  // are independent. Renaming connector_id in C++ leaves the key "connectorId" unchanged, while
  // editing the string changes the JSON format.
  return json::record("StartTransactionRequest", json::member("connectorId", &T::connector_id),
                      json::member("idTag", &T::id_tag), json::member("meterStart", &T::meter_start),
                      json::member("reservationId", &T::reservation_id), json::member("timestamp", &T::timestamp));
}

struct ResetResponse {
  // Value initialisation gives enumerator 0, so a fresh response already says Accepted. A test
  // that expects Accepted after reading cannot tell from this member alone that the value was
  // really read; Rejected can.
  RemoteStartStopStatus status{};
};
constexpr auto json_describe(json::tag<ResetResponse>) {
  return json::record("ResetResponse", json::member("status", &ResetResponse::status));
}

struct UpdateResponse {
  UpdateStatus status{};
};
constexpr auto json_describe(json::tag<UpdateResponse>) {
  // The same key "status" as in ResetResponse maps to another enumeration here. The type of the
  // member pointer decides which names apply, so "Failed" belongs to this record and not to that
  // one.
  return json::record("UpdateResponse", json::member("status", &UpdateResponse::status));
}

struct StatusInfoType {
  std::string reason_code;
  std::optional<std::string> additional_info;
};
constexpr auto json_describe(json::tag<StatusInfoType>) {
  using T = StatusInfoType;
  return json::record("StatusInfoType", json::member("reasonCode", &T::reason_code),
                      json::member("additionalInfo", &T::additional_info));
}

struct ClearChargingProfileResponse {
  RemoteStartStopStatus status{};
  // A record inside an optional, next to a required enumeration. Its own fields come from the
  // json_describe of StatusInfoType, so a change there also changes the JSON of this response.
  std::optional<StatusInfoType> status_info;
};
constexpr auto json_describe(json::tag<ClearChargingProfileResponse>) {
  using T = ClearChargingProfileResponse;
  return json::record("ClearChargingProfileResponse", json::member("status", &T::status),
                      json::member("statusInfo", &T::status_info));
}

struct EVSEType {
  std::int32_t id{};
  // Signed and optional here, whereas StartTransactionRequest has a required unsigned connector_id
  // under the same key "connectorId". The two are separate fields and need not agree in type.
  std::optional<std::int32_t> connector_id;
};
constexpr auto json_describe(json::tag<EVSEType>) {
  using T = EVSEType;
  return json::record("EVSEType", json::member("id", &T::id), json::member("connectorId", &T::connector_id));
}

struct CostType {
  CostKindEnumType cost_kind{};
  std::int32_t amount{};
  // std::int8_t is a character type in C++, so it has to be handled as a number on purpose: 65
  // must appear as 65 and not as the letter A. The range is -128 to 127.
  std::optional<std::int8_t> amount_multiplier;
};
constexpr auto json_describe(json::tag<CostType>) {
  using T = CostType;
  return json::record("CostType", json::member("costKind", &T::cost_kind), json::member("amount", &T::amount),
                      json::member("amountMultiplier", &T::amount_multiplier));
}

struct SampledValue {
  // The reading is text and not a number, so digits such as "2.50" keep their trailing zero and
  // the JSON value is quoted.
  std::string value;
  std::optional<ReadingContext> context;
  std::optional<std::string> format;
  std::optional<std::string> measurand;
  std::optional<std::string> phase;
  std::optional<std::string> location;
  std::optional<UnitOfMeasure> unit;
};
constexpr auto json_describe(json::tag<SampledValue>) {
  using T = SampledValue;
  // One required member followed by six optional ones, so a sample may carry nothing but "value".
  // The optionals mix two enumerations with plain strings.
  return json::record("SampledValue", json::member("value", &T::value), json::member("context", &T::context),
                      json::member("format", &T::format), json::member("measurand", &T::measurand),
                      json::member("phase", &T::phase), json::member("location", &T::location),
                      json::member("unit", &T::unit));
}

struct MeterValue {
  std::string timestamp;
  // An empty vector is the default and is not the same as an absent member, since the field is no
  // optional.
  std::vector<SampledValue> sampled_value;
};
constexpr auto json_describe(json::tag<MeterValue>) {
  using T = MeterValue;
  return json::record("MeterValue", json::member("timestamp", &T::timestamp),
                      json::member("sampledValue", &T::sampled_value));
}

struct MeterValuesRequest {
  std::uint32_t connector_id{};
  std::optional<std::int32_t> transaction_id;
  // Three levels nest here: the request holds MeterValue entries, and each of those holds
  // SampledValue entries. Describing the outer type relies on the descriptions of both inner ones.
  std::vector<MeterValue> meter_value;
};
constexpr auto json_describe(json::tag<MeterValuesRequest>) {
  using T = MeterValuesRequest;
  return json::record("MeterValuesRequest", json::member("connectorId", &T::connector_id),
                      json::member("transactionId", &T::transaction_id), json::member("meterValue", &T::meter_value));
}

struct ChargingSchedulePeriod {
  std::int32_t start_period{};
  std::string limit;  // a decimal in the real record
  // With no value given the optional stays empty; a default such as 3 is not filled in by the
  // record.
  std::optional<std::int32_t> number_phases;
};
constexpr auto json_describe(json::tag<ChargingSchedulePeriod>) {
  using T = ChargingSchedulePeriod;
  return json::record("ChargingSchedulePeriod", json::member("startPeriod", &T::start_period),
                      json::member("limit", &T::limit), json::member("numberPhases", &T::number_phases));
}

// 1.6 ChargingSchedule: minChargingRate (element 4) is absent when missing.
struct ChargingSchedule {
  std::optional<std::int32_t> duration;
  std::optional<std::string> start_schedule;
  ChargingRateUnitType charging_rate_unit{};
  std::vector<ChargingSchedulePeriod> charging_schedule_period;
  std::optional<std::string> min_charging_rate;
};
constexpr auto json_describe(json::tag<ChargingSchedule>) {
  using T = ChargingSchedule;
  // Three members are optional, but just minChargingRate, at index 4 counted from zero, is passed
  // json::default_if_missing. The record thus holds marked and unmarked optionals side by side,
  // and moving the flag to another member would change what is covered.
  return json::record("ChargingSchedule", json::member("duration", &T::duration),
                      json::member("startSchedule", &T::start_schedule),
                      json::member("chargingRateUnit", &T::charging_rate_unit),
                      json::member("chargingSchedulePeriod", &T::charging_schedule_period),
                      json::member("minChargingRate", &T::min_charging_rate, json::default_if_missing));
}

// 2.0.1 ChargingScheduleType: startSchedule (1) and minChargingRate (4) absent when missing.
struct ChargingScheduleType {
  std::int32_t id{};
  std::optional<std::string> start_schedule;
  std::optional<std::int32_t> duration;
  ChargingRateUnitType charging_rate_unit{};
  std::optional<std::string> min_charging_rate;
  std::vector<ChargingSchedulePeriod> charging_schedule_period;
  // A plain optional string here, not a nested record, so it needs no description of its own.
  std::optional<std::string> sales_tariff;
};
constexpr auto json_describe(json::tag<ChargingScheduleType>) {
  using T = ChargingScheduleType;
  // Four members are optional, and the two marked ones sit at indexes 1 and 4 with unmarked
  // members between and after them. The flag belongs to a single json::member call and does not
  // carry over to the next one.
  return json::record("ChargingScheduleType", json::member("id", &T::id),
                      json::member("startSchedule", &T::start_schedule, json::default_if_missing),
                      json::member("duration", &T::duration), json::member("chargingRateUnit", &T::charging_rate_unit),
                      json::member("minChargingRate", &T::min_charging_rate, json::default_if_missing),
                      json::member("chargingSchedulePeriod", &T::charging_schedule_period),
                      json::member("salesTariff", &T::sales_tariff));
}

struct VariableCharacteristicsType {
  std::optional<std::string> unit;
  std::string data_type;
  std::optional<std::string> min_limit;
  std::optional<std::string> max_limit;
  std::optional<std::string> values_list;
  bool supports_monitoring{};
};
constexpr auto json_describe(json::tag<VariableCharacteristicsType>) {
  using T = VariableCharacteristicsType;
  // The marked optionals are neighbours this time, at indexes 2 and 3, with unmarked optionals at
  // 0 and 4. Adjacent marked members and a required boolean at the end make this layout differ
  // from the schedules.
  return json::record(
      "VariableCharacteristicsType", json::member("unit", &T::unit), json::member("dataType", &T::data_type),
      json::member("minLimit", &T::min_limit, json::default_if_missing),
      json::member("maxLimit", &T::max_limit, json::default_if_missing), json::member("valuesList", &T::values_list),
      json::member("supportsMonitoring", &T::supports_monitoring));
}

// The RequestStartTransaction request of 2.0.1 (writing order on the wire).
struct IdTokenType {
  std::string id_token;
  std::string type;
};
constexpr auto json_describe(json::tag<IdTokenType>) {
  using T = IdTokenType;
  // Both members are required strings, so neither is wrapped in an optional.
  return json::record("IdTokenType", json::member("idToken", &T::id_token), json::member("type", &T::type));
}
struct RequestStartTransactionRequest {
  std::optional<std::int32_t> evse_id;
  std::optional<IdTokenType> group_id_token;
  IdTokenType id_token;
  std::int32_t remote_start_id{};
  std::optional<ChargingScheduleType> charging_profile;
};
constexpr auto json_describe(json::tag<RequestStartTransactionRequest>) {
  using T = RequestStartTransactionRequest;
  // groupIdToken and idToken share the record type IdTokenType, one optional and one required, and
  // a single description serves both. The order of the json::member calls matches the order of the
  // fields, so keep the two lists in step.
  return json::record("RequestStartTransactionRequest", json::member("evseId", &T::evse_id),
                      json::member("groupIdToken", &T::group_id_token), json::member("idToken", &T::id_token),
                      json::member("remoteStartId", &T::remote_start_id),
                      json::member("chargingProfile", &T::charging_profile));
}

// A record without members, the lower bound for the description: json::record gets a name and no
// json::member at all.
struct ClearCacheRequest {};
constexpr auto json_describe(json::tag<ClearCacheRequest>) { return json::record("ClearCacheRequest"); }

// Every integer width and the raw value codec.
struct Widths {
  // The narrow types make range checks visible: 127 fits i8 and 128 does not, 255 fits u8 and 256
  // does not, 65535 fits u16 and 65536 does not.
  std::int8_t i8{};
  std::uint8_t u8{};
  std::uint16_t u16{};
  std::int32_t i32{};
  std::uint32_t u32{};
  // A double holds integers exactly only up to 2^53, so a value such as 9007199254740993 in a
  // 64-bit member would reveal a detour through floating point.
  std::int64_t i64{};
  std::uint64_t u64{};
  bool flag{};
  // Holds a JSON value of whatever kind, so this member is not tied to a fixed C++ type as the
  // others are.
  json::Value raw;
  // Three states are possible and must stay apart: no vector at all, an empty vector, and a vector
  // with elements.
  std::optional<std::vector<std::int32_t>> ids;
};
constexpr auto json_describe(json::tag<Widths>) {
  using T = Widths;
  return json::record("Widths", json::member("i8", &T::i8), json::member("u8", &T::u8), json::member("u16", &T::u16),
                      json::member("i32", &T::i32), json::member("u32", &T::u32), json::member("i64", &T::i64),
                      json::member("u64", &T::u64), json::member("flag", &T::flag), json::member("raw", &T::raw),
                      json::member("ids", &T::ids));
}

// --- settings-like records: every member defaulted, declaration order ------------------

enum class DbType { Sqlite, Postgres };
// The JSON names are lower case while the enumerators are capitalised, so "sqlite" and not
// "Sqlite" stands for value 0.
constexpr auto json_describe(json::tag<DbType>) { return json::enumeration<DbType>("DbType", "sqlite", "postgres"); }

struct ServerConfig {
  // The defaults live in the member initialisers, so ServerConfig{} is the complete default
  // configuration and the description below repeats none of the values.
  std::string api_host = "0.0.0.0";
  std::uint16_t api_port = 8080;
  std::string ws_host = "0.0.0.0";
  std::uint16_t ws_port = 9000;
  std::int32_t heartbeat_interval = 300;
  std::uint64_t shutdown_timeout = 30;
  // The defaulted comparison goes member by member in declaration order, so a field added later
  // takes part without further work and a test can compare whole records.
  friend bool operator==(const ServerConfig&, const ServerConfig&) = default;
};
constexpr auto json_describe(json::tag<ServerConfig>) {
  using T = ServerConfig;
  // Unlike the OCPP-like records, the keys here are snake_case and equal to the field names.
  // default_if_missing() is called once on the finished record and not passed to each
  // json::member, so a new member is covered without a flag of its own.
  return json::record("ServerConfig", json::member("api_host", &T::api_host), json::member("api_port", &T::api_port),
                      json::member("ws_host", &T::ws_host), json::member("ws_port", &T::ws_port),
                      json::member("heartbeat_interval", &T::heartbeat_interval),
                      json::member("shutdown_timeout", &T::shutdown_timeout))
      .default_if_missing();
}

struct SqliteConfig {
  std::string path = "./ocpp.db";
  friend bool operator==(const SqliteConfig&, const SqliteConfig&) = default;
};
constexpr auto json_describe(json::tag<SqliteConfig>) {
  return json::record("SqliteConfig", json::member("path", &SqliteConfig::path)).default_if_missing();
}

struct DatabaseSettings {
  DbType driver = DbType::Sqlite;
  // SqliteConfig{} has the path "./ocpp.db", but DatabaseSettings{}.sqlite has "./from-parent.db".
  // The difference shows which default a reader started from: that of the enclosing object or that
  // of a freshly built inner record.
  SqliteConfig sqlite{"./from-parent.db"};  // a parent default that differs from the record's
  friend bool operator==(const DatabaseSettings&, const DatabaseSettings&) = default;
};
constexpr auto json_describe(json::tag<DatabaseSettings>) {
  using T = DatabaseSettings;
  return json::record("DatabaseSettings", json::member("driver", &T::driver), json::member("sqlite", &T::sqlite))
      .default_if_missing();
}

struct CorsConfig {
  // The braces build a list with one element, "*", so the default is not an empty list. That lets
  // a test tell a missing key from an explicit empty array.
  std::vector<std::string> allowed_origins{"*"};
  friend bool operator==(const CorsConfig&, const CorsConfig&) = default;
};
constexpr auto json_describe(json::tag<CorsConfig>) {
  return json::record("CorsConfig", json::member("allowed_origins", &CorsConfig::allowed_origins)).default_if_missing();
}

struct RateLimitConfig {
  std::uint32_t api_requests_per_minute = 100;
  std::uint32_t login_attempts_per_minute = 10;
  std::uint32_t ws_connections_per_minute = 600;
  friend bool operator==(const RateLimitConfig&, const RateLimitConfig&) = default;
};
constexpr auto json_describe(json::tag<RateLimitConfig>) {
  using T = RateLimitConfig;
  return json::record("RateLimitConfig", json::member("api_requests_per_minute", &T::api_requests_per_minute),
                      json::member("login_attempts_per_minute", &T::login_attempts_per_minute),
                      json::member("ws_connections_per_minute", &T::ws_connections_per_minute))
      .default_if_missing();
}

struct AdminConfig {
  std::string username = "admin";
  std::string password;
  friend bool operator==(const AdminConfig&, const AdminConfig&) = default;
};
constexpr auto json_describe(json::tag<AdminConfig>) {
  using T = AdminConfig;
  return json::record("AdminConfig", json::member("username", &T::username), json::member("password", &T::password))
      .default_if_missing();
}

struct WsAuthConfig {
  // Free text and not an enumeration, so the description offers no list of names that would limit
  // the value.
  std::string mode = "none";
  bool reject_unknown_charge_points = false;
  friend bool operator==(const WsAuthConfig&, const WsAuthConfig&) = default;
};
constexpr auto json_describe(json::tag<WsAuthConfig>) {
  using T = WsAuthConfig;
  return json::record("WsAuthConfig", json::member("mode", &T::mode),
                      json::member("reject_unknown_charge_points", &T::reject_unknown_charge_points))
      .default_if_missing();
}

struct AppConfig {
  // The sections have no initialisers here; each takes the defaults of its own type.
  // AppConfig{}.database.sqlite.path is therefore "./from-parent.db", as set by DatabaseSettings.
  ServerConfig server;
  DatabaseSettings database;
  AdminConfig admin;
  CorsConfig cors;
  RateLimitConfig rate_limit;
  WsAuthConfig ws_auth;
  // This comparison works only while every section has its own operator==. A section without one
  // would make the defaulted operator deleted, and comparing two AppConfig objects would no longer
  // compile.
  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};
constexpr auto json_describe(json::tag<AppConfig>) {
  using T = AppConfig;
  // The sections are listed in declaration order, server first and ws_auth last. A new section
  // needs both a field and a json::member here, since nothing links the two lists automatically.
  return json::record("AppConfig", json::member("server", &T::server), json::member("database", &T::database),
                      json::member("admin", &T::admin), json::member("cors", &T::cors),
                      json::member("rate_limit", &T::rate_limit), json::member("ws_auth", &T::ws_auth))
      .default_if_missing();
}

}  // namespace radu::json::testing
