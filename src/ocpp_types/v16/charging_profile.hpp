// Charging profiles: ChargingProfile, ChargingSchedule and ChargingSchedulePeriod.
// Read from the composite-schedule reply and from operator-supplied profile JSON;
// written inside the SetChargingProfile and RemoteStartTransaction requests.
//
// Widths: "stackLevel" is unsigned (a negative level is refused on reading); the
// other integers are signed 32-bit. "limit" and "minChargingRate" are exact decimals
// (a JSON number or a string holding a decimal; written with their own scale).
// In the array form of ChargingSchedule the last element, "minChargingRate", may be
// left out (four elements suffice); every other member needs its element.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ocpp_types/v16/enums.hpp"
#include "shared/decimal/decimal.hpp"
#include "shared/json/codec_decimal.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::ocpp_v16 {

struct ChargingSchedulePeriod {
  std::int32_t start_period{};
  decimal::Decimal limit{};
  std::optional<std::int32_t> number_phases{};
  friend bool operator==(const ChargingSchedulePeriod&, const ChargingSchedulePeriod&) = default;
};
constexpr auto json_describe(json::tag<ChargingSchedulePeriod>) {
  using T = ChargingSchedulePeriod;
  return json::record("ChargingSchedulePeriod", json::member("startPeriod", &T::start_period),
                      json::member("limit", &T::limit), json::member("numberPhases", &T::number_phases));
}

struct ChargingSchedule {
  std::optional<std::int32_t> duration{};
  std::optional<time::UtcDateTime> start_schedule{};
  ChargingRateUnitType charging_rate_unit{};
  std::vector<ChargingSchedulePeriod> charging_schedule_period{};
  std::optional<decimal::Decimal> min_charging_rate{};
  friend bool operator==(const ChargingSchedule&, const ChargingSchedule&) = default;
};
constexpr auto json_describe(json::tag<ChargingSchedule>) {
  using T = ChargingSchedule;
  return json::record("ChargingSchedule", json::member("duration", &T::duration),
                      json::member<json::DateTime16>("startSchedule", &T::start_schedule),
                      json::member("chargingRateUnit", &T::charging_rate_unit),
                      json::member("chargingSchedulePeriod", &T::charging_schedule_period),
                      json::member("minChargingRate", &T::min_charging_rate, json::default_if_missing));
}

struct ChargingProfile {
  std::int32_t charging_profile_id{};
  std::optional<std::int32_t> transaction_id{};
  std::uint32_t stack_level{};
  ChargingProfilePurposeType charging_profile_purpose{};
  ChargingProfileKindType charging_profile_kind{};
  std::optional<RecurrencyKindType> recurrency_kind{};
  std::optional<time::UtcDateTime> valid_from{};
  std::optional<time::UtcDateTime> valid_to{};
  ChargingSchedule charging_schedule{};
  friend bool operator==(const ChargingProfile&, const ChargingProfile&) = default;
};
constexpr auto json_describe(json::tag<ChargingProfile>) {
  using T = ChargingProfile;
  return json::record(
      "ChargingProfile", json::member("chargingProfileId", &T::charging_profile_id),
      json::member("transactionId", &T::transaction_id), json::member("stackLevel", &T::stack_level),
      json::member("chargingProfilePurpose", &T::charging_profile_purpose),
      json::member("chargingProfileKind", &T::charging_profile_kind),
      json::member("recurrencyKind", &T::recurrency_kind), json::member<json::DateTime16>("validFrom", &T::valid_from),
      json::member<json::DateTime16>("validTo", &T::valid_to), json::member("chargingSchedule", &T::charging_schedule));
}

}  // namespace radu::ocpp_v16
