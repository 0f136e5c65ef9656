// OCPP 2.0.1 smart-charging datatypes: charging profile, schedule and period, composite
// schedule, sales tariff with its entries, intervals and consumption costs, and the
// profile criteria of the ClearChargingProfile and GetChargingProfiles requests.
// In the array form "startSchedule" and "minChargingRate" of ChargingScheduleType and
// "validFrom" and "validTo" of ChargingProfileType are absent when the array ends
// before them; every other member needs its element.
// Records are plain values; their readers and writers keep no state (any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocpp_types/v201/enums.hpp"
#include "shared/json/codec_decimal.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"

namespace radu::ocpp_v201 {

// Each criterion is optional, so a default-constructed value carries none. A list that is absent
// and a list that is present but empty are different values, and the defaulted equality tells them
// apart; it also compares lists in order, so ids 1, 2 do not equal 2, 1.
struct ChargingProfileCriterionType {
  std::optional<ChargingProfilePurposeEnumType> charging_profile_purpose{};
  std::optional<std::int32_t> stack_level{};
  std::optional<std::vector<std::int32_t>> charging_profile_id{};
  std::optional<std::vector<ChargingLimitSourceEnumType>> charging_limit_source{};
  friend bool operator==(const ChargingProfileCriterionType&, const ChargingProfileCriterionType&) = default;
};
// The tag parameter carries no data and only selects the overload for its type. Argument-dependent
// lookup finds the function through the record type inside the tag, so it has to stay in the same
// namespace as the record.
constexpr auto json_describe(json::tag<ChargingProfileCriterionType>) {
  using T = ChargingProfileCriterionType;
  // Each member call ties a wire key to a field through a pointer to member. The order of the
  // calls is the order of the elements in the array form, so moving one changes what that form
  // means even though the keyed form still reads.
  return json::record(
      "ChargingProfileCriterionType", json::member("chargingProfilePurpose", &T::charging_profile_purpose),
      json::member("stackLevel", &T::stack_level), json::member("chargingProfileId", &T::charging_profile_id),
      json::member("chargingLimitSource", &T::charging_limit_source));
}

struct ChargingSchedulePeriodType {
  std::int32_t start_period{};
  decimal::Decimal limit;
  std::optional<std::int32_t> number_phases{};
  std::optional<std::int32_t> phase_to_use{};
  friend bool operator==(const ChargingSchedulePeriodType&, const ChargingSchedulePeriodType&) = default;
};
constexpr auto json_describe(json::tag<ChargingSchedulePeriodType>) {
  using T = ChargingSchedulePeriodType;
  // The two phase members are optional, so a missing numberPhases stays an empty optional and is
  // not turned into 0.
  return json::record("ChargingSchedulePeriodType", json::member("startPeriod", &T::start_period),
                      json::member("limit", &T::limit), json::member("numberPhases", &T::number_phases),
                      json::member("phaseToUse", &T::phase_to_use));
}

// The end of the interval is not stored and has to be derived: start 3600 with duration 900 ends
// at 4500. Both fields are 32-bit, so widen them before adding if large values can occur.
struct RelativeTimeIntervalType {
  std::int32_t start{};
  std::int32_t duration{};
  friend bool operator==(const RelativeTimeIntervalType&, const RelativeTimeIntervalType&) = default;
};
constexpr auto json_describe(json::tag<RelativeTimeIntervalType>) {
  using T = RelativeTimeIntervalType;
  return json::record("RelativeTimeIntervalType", json::member("start", &T::start),
                      json::member("duration", &T::duration));
}

// The amount and its multiplier are kept as two separate numbers, and nothing here combines them.
// The multiplier is an 8-bit integer, -128 to 127, which C++ streams usually print as a character
// unless it is widened first.
struct CostType {
  CostKindEnumType cost_kind{};
  std::int32_t amount{};
  std::optional<std::int8_t> amount_multiplier{};
  friend bool operator==(const CostType&, const CostType&) = default;
};
constexpr auto json_describe(json::tag<CostType>) {
  using T = CostType;
  return json::record("CostType", json::member("costKind", &T::cost_kind), json::member("amount", &T::amount),
                      json::member("amountMultiplier", &T::amount_multiplier));
}

// One start value owns a list of costs, so several kinds of cost can apply from the same point.
// The list is required but may be empty as far as the type is concerned.
struct ConsumptionCostType {
  std::int32_t start_value{};
  std::vector<CostType> cost{};
  friend bool operator==(const ConsumptionCostType&, const ConsumptionCostType&) = default;
};
constexpr auto json_describe(json::tag<ConsumptionCostType>) {
  using T = ConsumptionCostType;
  return json::record("ConsumptionCostType", json::member("startValue", &T::start_value),
                      json::member("cost", &T::cost));
}

// The interval is held by value and is required, while the price level and the costs may be
// absent. The nested types stand above this one because a member held by value needs a complete
// type.
struct SalesTariffEntryType {
  std::optional<std::uint32_t> e_price_level{};
  RelativeTimeIntervalType relative_time_interval{};
  std::optional<std::vector<ConsumptionCostType>> consumption_cost{};
  friend bool operator==(const SalesTariffEntryType&, const SalesTariffEntryType&) = default;
};
constexpr auto json_describe(json::tag<SalesTariffEntryType>) {
  using T = SalesTariffEntryType;
  return json::record("SalesTariffEntryType", json::member("ePriceLevel", &T::e_price_level),
                      json::member("relativeTimeInterval", &T::relative_time_interval),
                      json::member("consumptionCost", &T::consumption_cost));
}

// The number of levels is signed here, while the level in each entry is unsigned. Widen both to 64
// bits before comparing them: in a plain 32-bit comparison -1 would turn into 4294967295.
struct SalesTariffType {
  std::optional<std::uint32_t> id{};
  std::optional<std::string> sales_tariff_description{};
  std::optional<std::int32_t> num_e_price_levels{};
  std::vector<SalesTariffEntryType> sales_tariff_entry{};
  friend bool operator==(const SalesTariffType&, const SalesTariffType&) = default;
};
constexpr auto json_describe(json::tag<SalesTariffType>) {
  using T = SalesTariffType;
  // The keys are written out by hand and not derived from the field names, so renaming a field
  // leaves the wire format alone, and a changed key breaks it without a compile error.
  return json::record("SalesTariffType", json::member("id", &T::id),
                      json::member("salesTariffDescription", &T::sales_tariff_description),
                      json::member("numEPriceLevels", &T::num_e_price_levels),
                      json::member("salesTariffEntry", &T::sales_tariff_entry));
}

// Top of the schedule tree: it owns its periods and, optionally, a whole tariff, so copying a
// schedule copies all of them and equality descends into each level.
struct ChargingScheduleType {
  std::int32_t id{};
  std::optional<time::UtcDateTime> start_schedule{};
  std::optional<std::int32_t> duration{};
  ChargingRateUnitEnumType charging_rate_unit{};
  std::optional<decimal::Decimal> min_charging_rate{};
  std::vector<ChargingSchedulePeriodType> charging_schedule_period{};
  std::optional<SalesTariffType> sales_tariff{};
  friend bool operator==(const ChargingScheduleType&, const ChargingScheduleType&) = default;
};
constexpr auto json_describe(json::tag<ChargingScheduleType>) {
  using T = ChargingScheduleType;
  // The start time names its codec, DateTime201, explicitly, while the other members leave the
  // choice to their field type. The default that default_if_missing falls back to is the empty
  // optional.
  return json::record("ChargingScheduleType", json::member("id", &T::id),
                      json::member<json::DateTime201>("startSchedule", &T::start_schedule, json::default_if_missing),
                      json::member("duration", &T::duration), json::member("chargingRateUnit", &T::charging_rate_unit),
                      json::member("minChargingRate", &T::min_charging_rate, json::default_if_missing),
                      json::member("chargingSchedulePeriod", &T::charging_schedule_period),
                      json::member("salesTariff", &T::sales_tariff));
}

// The two required enumerations start at their first values, ChargingStationExternalConstraints
// and Absolute. Code that builds a profile has to set both, since an unset one looks like a real
// choice; the optional recurrency kind starts empty instead.
struct ChargingProfileType {
  std::int32_t id{};
  std::int32_t stack_level{};
  ChargingProfilePurposeEnumType charging_profile_purpose{};
  ChargingProfileKindEnumType charging_profile_kind{};
  std::optional<RecurrencyKindEnumType> recurrency_kind{};
  std::optional<time::UtcDateTime> valid_from{};
  std::optional<time::UtcDateTime> valid_to{};
  std::optional<std::string> transaction_id{};
  std::vector<ChargingScheduleType> charging_schedule{};
  friend bool operator==(const ChargingProfileType&, const ChargingProfileType&) = default;
};
constexpr auto json_describe(json::tag<ChargingProfileType>) {
  using T = ChargingProfileType;
  // Both validity limits use the same time codec and the same fallback, so an open start or an
  // open end is an empty optional, not a special date.
  return json::record("ChargingProfileType", json::member("id", &T::id), json::member("stackLevel", &T::stack_level),
                      json::member("chargingProfilePurpose", &T::charging_profile_purpose),
                      json::member("chargingProfileKind", &T::charging_profile_kind),
                      json::member("recurrencyKind", &T::recurrency_kind),
                      json::member<json::DateTime201>("validFrom", &T::valid_from, json::default_if_missing),
                      json::member<json::DateTime201>("validTo", &T::valid_to, json::default_if_missing),
                      json::member("transactionId", &T::transaction_id),
                      json::member("chargingSchedule", &T::charging_schedule));
}

// Shares the purpose and stack level with ChargingProfileCriterionType, but narrows by one EVSE
// and has no lists. An absent evseId differs from an evseId of 0, so test the optional before
// reading its number.
struct ClearChargingProfileType {
  std::optional<std::int32_t> evse_id{};
  std::optional<ChargingProfilePurposeEnumType> charging_profile_purpose{};
  std::optional<std::int32_t> stack_level{};
  friend bool operator==(const ClearChargingProfileType&, const ClearChargingProfileType&) = default;
};
constexpr auto json_describe(json::tag<ClearChargingProfileType>) {
  using T = ClearChargingProfileType;
  return json::record("ClearChargingProfileType", json::member("evseId", &T::evse_id),
                      json::member("chargingProfilePurpose", &T::charging_profile_purpose),
                      json::member("stackLevel", &T::stack_level));
}

// Unlike ChargingScheduleType, the start here is mandatory: the field is no optional and its
// member has no default_if_missing. Note the word order too, scheduleStart here and startSchedule
// there.
struct CompositeScheduleType {
  std::int32_t evse_id{};
  std::int32_t duration{};
  time::UtcDateTime schedule_start;
  ChargingRateUnitEnumType charging_rate_unit{};
  std::vector<ChargingSchedulePeriodType> charging_schedule_period{};
  friend bool operator==(const CompositeScheduleType&, const CompositeScheduleType&) = default;
};
constexpr auto json_describe(json::tag<CompositeScheduleType>) {
  using T = CompositeScheduleType;
  return json::record("CompositeScheduleType", json::member("evseId", &T::evse_id),
                      json::member("duration", &T::duration),
                      json::member<json::DateTime201>("scheduleStart", &T::schedule_start),
                      json::member("chargingRateUnit", &T::charging_rate_unit),
                      json::member("chargingSchedulePeriod", &T::charging_schedule_period));
}

}  // namespace radu::ocpp_v201

// Readers and writers compiled once, in charging.cpp.
namespace radu::json {
// These lines stop each including source from instantiating the readers and writers again. They
// come after the json_describe overloads, which have to be visible by then, and sit in radu::json
// because the template is named there without qualification.
extern template struct RecordInfo<ocpp_v201::ChargingProfileCriterionType>;
extern template struct RecordInfo<ocpp_v201::ChargingSchedulePeriodType>;
extern template struct RecordInfo<ocpp_v201::RelativeTimeIntervalType>;
extern template struct RecordInfo<ocpp_v201::CostType>;
extern template struct RecordInfo<ocpp_v201::ConsumptionCostType>;
extern template struct RecordInfo<ocpp_v201::SalesTariffEntryType>;
extern template struct RecordInfo<ocpp_v201::SalesTariffType>;
extern template struct RecordInfo<ocpp_v201::ChargingScheduleType>;
extern template struct RecordInfo<ocpp_v201::ChargingProfileType>;
extern template struct RecordInfo<ocpp_v201::ClearChargingProfileType>;
extern template struct RecordInfo<ocpp_v201::CompositeScheduleType>;
}  // namespace radu::json
