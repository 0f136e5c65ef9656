/*
 * Turns decimal meter values into the float and 32-bit forms that are kept, with out-of-range
 * values held at the limits instead of wrapping.
 */
#include "application/charging/handlers/core/meter_readings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace radu::application::charging::handlers::core {

std::int32_t saturate_to_i32(double v) noexcept {
  // NaN compares false with both limits below and would reach the cast, which is undefined for it
  // as for a value out of range.
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(v);
}

EnergyReading energy_reading(const decimal::Decimal& value, bool kwh) noexcept {
  decimal::Decimal wh = value;
  if (kwh) {
    auto scaled = value.mul(decimal::Decimal(1000));
    if (!scaled) {  // beyond the decimal's range: far beyond 32 bits either way
      const double f = value.to_double() * 1000;
      return {f, saturate_to_i32(f)};
    }
    wh = *scaled;
  }
  const double f = wh.to_double();
  auto whole = wh.trunc().to_i64();
  if (!whole) return {f, saturate_to_i32(f)};
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  // 2147484 kWh is 2147484000 Wh, above 2147483647, so the whole value stops at that limit while
  // the float keeps the full reading.
  return {f, static_cast<std::int32_t>(std::clamp(*whole, lo, hi))};
}

std::optional<std::int32_t> stored_soc(const MeterReadings& r) noexcept {
  if (!r.soc) return std::nullopt;
  return saturate_to_i32(*r.soc);
}

std::optional<double> energy_consumed(const MeterReadings& r, const domain::Transaction& tx) noexcept {
  if (!r.energy_wh) return std::nullopt;
  // The result is negative when the reading lies below the meter start: 1500 Wh against 2000 gives
  // -500.
  return *r.energy_wh - static_cast<double>(tx.meter_start);
}

}  // namespace radu::application::charging::handlers::core
