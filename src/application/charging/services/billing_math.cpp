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
                                                                std::int64_t price_per_kwh,
                                                                time::UtcDateTime started_at,
                                                                time::UtcDateTime stopped_at) noexcept {
  BillingFigures out;
  out.energy_wh = transaction_energy_wh(meter_start, meter_stop);
  if (out.energy_wh < 0) return std::unexpected(PricingRefusal::NegativeEnergy);
  std::int64_t product = 0;
  if (__builtin_mul_overflow(out.energy_wh, price_per_kwh, &product)) {
    return std::unexpected(PricingRefusal::OutOfRange);
  }
  out.energy_cost = product / 1000;  // C++ division truncates toward zero
  if (!fits_i32(out.energy_wh) || !fits_i32(out.energy_cost)) {
    return std::unexpected(PricingRefusal::OutOfRange);
  }
  out.duration_seconds = stopped_at.whole_seconds_since(started_at);
  return out;
}

}  // namespace radu::application::charging::services
