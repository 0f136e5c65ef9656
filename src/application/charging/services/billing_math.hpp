// The arithmetic of connector pricing: the energy of a stopped transaction, its cost at
// the connector's price per kWh and its duration. Pure functions over plain values; no
// I/O, no state, safe from any thread.
//
//   energy_wh   = meter_stop − meter_start, exact in 64 bits (0 without a meter stop)
//   energy_cost = energy_wh × price_per_kwh / 1000, truncated toward zero
//                 (12345 Wh at 150 → 1851; −3 Wh at 150 → 0)
//   duration    = whole seconds from start to stop, truncated toward zero
//
// A transaction is not priced when its energy is negative (the meter went backwards), or
// when the energy or the cost does not fit the 32-bit billing fields (or the product
// overflows 64 bits): the result then names the refusal instead of figures.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "shared/time/utc_datetime.hpp"

namespace radu::application::charging::services {

struct BillingFigures {
  std::int64_t energy_wh = 0;
  std::int64_t energy_cost = 0;  // minor currency units
  std::int64_t duration_seconds = 0;
  friend bool operator==(const BillingFigures&, const BillingFigures&) = default;
};

enum class PricingRefusal : std::uint8_t {
  NegativeEnergy,  // meter stop below meter start
  OutOfRange,      // energy or cost beyond the 32-bit billing fields
};

// The display text of a refusal.
[[nodiscard]] std::string_view pricing_refusal_text(PricingRefusal refusal) noexcept;

inline constexpr std::string_view kNegativeEnergyText = "Negative energy: meter stop is below meter start";
inline constexpr std::string_view kOutOfRangeText = "Billing amount does not fit the billing fields";

// meter_stop − meter_start in 64 bits; 0 when there is no meter stop.
[[nodiscard]] constexpr std::int64_t transaction_energy_wh(std::int32_t meter_start,
                                                           std::optional<std::int32_t> meter_stop) noexcept {
  return meter_stop ? static_cast<std::int64_t>(*meter_stop) - meter_start : 0;
}

// Prices one stopped transaction at `price_per_kwh` minor units per kWh.
[[nodiscard]] std::expected<BillingFigures, PricingRefusal> price_transaction(std::int32_t meter_start,
                                                                              std::optional<std::int32_t> meter_stop,
                                                                              std::int64_t price_per_kwh,
                                                                              time::UtcDateTime started_at,
                                                                              time::UtcDateTime stopped_at) noexcept;

}  // namespace radu::application::charging::services
