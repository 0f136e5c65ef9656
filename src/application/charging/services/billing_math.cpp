/*
 * Works out a bill in 64 bits and lets the figures out only once energy and amounts are known to
 * fit 32 bits. The first failed check ends the pricing, so a caller gets complete figures or one
 * refusal, which can be turned into display text.
 */
#include "application/charging/services/billing_math.hpp"

#include <limits>

namespace radu::application::charging::services {

namespace {
constexpr bool fits_i32(std::int64_t v) noexcept {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}
}  // namespace

std::string_view pricing_refusal_text(PricingRefusal refusal) noexcept {
  switch (refusal) {
    case PricingRefusal::NegativeEnergy: return kNegativeEnergyText;
    case PricingRefusal::OutOfRange: return kOutOfRangeText;
  }
  return kOutOfRangeText;
}

std::expected<BillingFigures, PricingRefusal> price_transaction(std::int32_t meter_start,
                                                                std::optional<std::int32_t> meter_stop,
                                                                const SessionPrices& prices,
                                                                time::UtcDateTime started_at,
                                                                time::UtcDateTime stopped_at) noexcept {
  BillingFigures out;
  out.energy_wh = transaction_energy_wh(meter_start, meter_stop);
  // Zero passes: without a meter stop, time and fee are still billed.
  if (out.energy_wh < 0) return std::unexpected(PricingRefusal::NegativeEnergy);
  std::int64_t product = 0;
  if (__builtin_mul_overflow(out.energy_wh, prices.per_kwh, &product)) {
    return std::unexpected(PricingRefusal::OutOfRange);
  }
  // Multiplying first keeps the part kWh: 1999 Wh at 30 gives 59970 / 1000 = 59, while dividing
  // first would give 30.
  out.energy_cost = product / 1000;  // C++ division truncates toward zero
  out.duration_seconds = stopped_at.whole_seconds_since(started_at);
  if (__builtin_mul_overflow(started_minutes(out.duration_seconds), prices.per_minute, &out.time_cost)) {
    return std::unexpected(PricingRefusal::OutOfRange);
  }
  out.session_fee = prices.session_fee;
  // The second addition reads the sum stored by the first, so their order matters.
  if (__builtin_add_overflow(out.energy_cost, out.time_cost, &out.total_cost) ||
      __builtin_add_overflow(out.total_cost, out.session_fee, &out.total_cost)) {
    return std::unexpected(PricingRefusal::OutOfRange);
  }
  // The total alone is not enough: with a negative fee, 3000000000 − 1000000000 fits although the
  // energy cost does not.
  if (!fits_i32(out.energy_wh) || !fits_i32(out.energy_cost) || !fits_i32(out.time_cost) ||
      !fits_i32(out.session_fee) || !fits_i32(out.total_cost)) {
    return std::unexpected(PricingRefusal::OutOfRange);
  }
  return out;
}

}  // namespace radu::application::charging::services
