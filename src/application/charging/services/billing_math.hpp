// The arithmetic of connector pricing: the energy of a stopped transaction, its cost at
// the connector's prices and its duration. Pure functions over plain values; no I/O, no
// state, safe from any thread. Every amount is in minor units of the currency.
//
//   energy_wh   = meter_stop − meter_start, exact in 64 bits (0 without a meter stop)
//   energy_cost = energy_wh × price_per_kwh / 1000, truncated toward zero
//                 (12345 Wh at 150 → 1851; −3 Wh at 150 → 0)
//   duration    = whole seconds from start to stop, truncated toward zero
//   minutes     = the started minutes of the duration: ⌈duration / 60⌉ (0 s → 0, 1 s → 1,
//                 60 s → 1, 61 s → 2; a stop before the start counts 0)
//   time_cost   = minutes × price_per_minute
//   session_fee = the fee, once
//   total_cost  = energy_cost + time_cost + session_fee
//
// A transaction is not priced when its energy is negative (the meter went backwards), or
// when the energy or an amount does not fit the 32-bit billing fields (or a product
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
  std::int64_t time_cost = 0;
  std::int64_t session_fee = 0;
  std::int64_t total_cost = 0;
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

// The prices a session is billed at, in minor units.
struct SessionPrices {
  std::int64_t per_kwh = 0;
  std::int64_t per_minute = 0;
  std::int64_t session_fee = 0;
  friend bool operator==(const SessionPrices&, const SessionPrices&) = default;
};

// The started minutes of `duration_seconds` (0 for none or a negative duration).
[[nodiscard]] constexpr std::int64_t started_minutes(std::int64_t duration_seconds) noexcept {
  return duration_seconds <= 0 ? 0 : (duration_seconds - 1) / 60 + 1;
}

// Prices one stopped transaction at `prices`.
[[nodiscard]] std::expected<BillingFigures, PricingRefusal> price_transaction(std::int32_t meter_start,
                                                                              std::optional<std::int32_t> meter_stop,
                                                                              const SessionPrices& prices,
                                                                              time::UtcDateTime started_at,
                                                                              time::UtcDateTime stopped_at) noexcept;

}  // namespace radu::application::charging::services
