#include "application/charging/services/billing_math.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace radu::application::charging::services {
namespace {

using time::UtcDateTime;

constexpr auto kStart = UtcDateTime::from_unix(1'714'557'600);  // 10:00:00.000

struct PricingCase {
  const char* name;
  std::int32_t meter_start;
  std::optional<std::int32_t> meter_stop;
  std::int64_t price;
  std::int64_t energy_wh;
  std::int64_t energy_cost;
};

TEST(PriceTransaction, EnergyTimesPricePerKwhTruncated) {
  const PricingCase cases[] = {
      {"main road", 1000, 2500, 150, 1500, 225},
      {"truncates", 0, 12345, 150, 12345, 1851},
      {"below one minor unit", 0, 3, 150, 3, 0},
      {"price zero", 0, 99999, 0, 99999, 0},
      {"no meter stop", 500, std::nullopt, 150, 0, 0},
      {"meter stop equals start", 700, 700, 150, 0, 0},
      {"full 32-bit meter range", std::numeric_limits<std::int32_t>::min() / 2,
       std::numeric_limits<std::int32_t>::max() / 2, 1, 2147483647, 2147483},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = price_transaction(c.meter_start, c.meter_stop, c.price, kStart, kStart.plus(std::chrono::seconds(90)));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->energy_wh, c.energy_wh);
    EXPECT_EQ(r->energy_cost, c.energy_cost);
    EXPECT_EQ(r->duration_seconds, 90);
  }
}

TEST(PriceTransaction, DurationIsWholeSecondsTruncated) {
  auto stop = kStart.plus(std::chrono::milliseconds(5 * 60'000 + 59'900));  // 10:05:59.900
  EXPECT_EQ(price_transaction(0, 10, 150, kStart, stop)->duration_seconds, 359);
  // A stop clock behind the start clock gives a negative duration, truncated toward zero.
  EXPECT_EQ(price_transaction(0, 10, 150, kStart, kStart - std::chrono::milliseconds(1500))->duration_seconds, -1);
}

TEST(PriceTransaction, RefusesNegativeEnergyAndAmountsBeyondTheFields) {
  struct Refused {
    const char* name;
    std::int32_t start;
    std::int32_t stop;
    std::int64_t price;
    PricingRefusal refusal;
  };
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  const Refused cases[] = {
      {"meter went backwards", 1000, 900, 150, PricingRefusal::NegativeEnergy},
      {"one Wh backwards", 1, 0, 150, PricingRefusal::NegativeEnergy},
      // The 32-bit difference would wrap; in 64 bits it is exact and too large.
      {"energy beyond 32 bits", kMin, kMax, 0, PricingRefusal::OutOfRange},
      {"cost beyond 32 bits", 0, 2'000'000'000, 10'000, PricingRefusal::OutOfRange},
      {"product beyond 64 bits", 0, kMax, std::numeric_limits<std::int64_t>::max(), PricingRefusal::OutOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = price_transaction(c.start, c.stop, c.price, kStart, kStart);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.refusal);
  }
  EXPECT_EQ(pricing_refusal_text(PricingRefusal::NegativeEnergy), kNegativeEnergyText);
}

}  // namespace
}  // namespace radu::application::charging::services
