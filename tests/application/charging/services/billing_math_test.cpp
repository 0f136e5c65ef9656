/*
 * Checks the arithmetic that turns meter readings, session prices and start and stop times into a
 * bill, along with the inputs it refuses to price. Table-driven cases call price_transaction with
 * one fixed start time, then read either the priced fields or the refusal code from the result.
 * The first tests cover energy, duration and refusals; the last adds time cost, session fee and
 * total. All amounts are integers in minor units, so the expected values pin down where rounding
 * happens.
 */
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
  // An absent stop reading bills zero energy whatever the start reading is; it is not a refusal.
  std::optional<std::int32_t> meter_stop;
  std::int64_t price;
  std::int64_t energy_wh;
  std::int64_t energy_cost;
};

TEST(PriceTransaction, EnergyTimesPricePerKwhTruncated) {
  // Cost is Wh × price / 1000, dividing last: 12345 × 150 = 1,851,750 gives 1851, and 3 × 150 =
  // 450 gives 0. The last row's readings differ by exactly 2,147,483,647, the largest energy a
  // signed 32-bit field can hold.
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
    auto r = price_transaction(c.meter_start, c.meter_stop, SessionPrices{c.price}, kStart, kStart.plus(std::chrono::seconds(90)));
    // ASSERT leaves the whole test on failure, so an empty result is never dereferenced below, and
    // the remaining rows do not run.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->energy_wh, c.energy_wh);
    EXPECT_EQ(r->energy_cost, c.energy_cost);
    EXPECT_EQ(r->duration_seconds, 90);
  }
}

TEST(PriceTransaction, DurationIsWholeSecondsTruncated) {
  // 300,000 + 59,900 ms is 359.9 s, which must give 359 rather than round up to 360.
  auto stop = kStart.plus(std::chrono::milliseconds(5 * 60'000 + 59'900));  // 10:05:59.900
  EXPECT_EQ(price_transaction(0, 10, SessionPrices{150}, kStart, stop)->duration_seconds, 359);
  // A stop clock behind the start clock gives a negative duration, truncated toward zero.
  EXPECT_EQ(price_transaction(0, 10, SessionPrices{150}, kStart, kStart - std::chrono::milliseconds(1500))->duration_seconds, -1);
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
  // The price of 0 in the 32-bit energy row keeps the cost at zero, so the energy itself must
  // trigger the refusal. In the cost row the energy fits, but 2,000,000,000 × 10,000 / 1000 is
  // 20,000,000,000. In the last row even the 64-bit product overflows before the division.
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
    // Equal start and stop times keep duration out of it, leaving the meter readings and price as
    // the only cause of refusal.
    auto r = price_transaction(c.start, c.stop, SessionPrices{c.price}, kStart, kStart);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.refusal);
  }
  EXPECT_EQ(pricing_refusal_text(PricingRefusal::NegativeEnergy), kNegativeEnergyText);
}

// The bill is energy + started minutes × price per minute + the fee, each part kept.
TEST(PriceTransaction, AddsTimePerStartedMinuteAndTheSessionFee) {
  struct TimedCase {
    const char* name;
    std::int32_t energy_wh;
    std::chrono::milliseconds duration;
    // Initialised in the order price per kWh, price per minute, session fee.
    SessionPrices prices;
    std::int64_t energy_cost, time_cost, session_fee, total_cost;
  };
  using std::chrono::milliseconds;
  // Minutes are rounded up from whole seconds, not from milliseconds: 999 ms truncates to 0 s and
  // no minute, while 61 s makes two. In the README row 18,517 × 1370 / 1000 truncates to 25,368,
  // 2730 s is 45.5 minutes and so 46 × 200 = 9,200, and the fee of 5,000 brings the total to
  // 39,568.
  const TimedCase cases[] = {
      {"energy only, as before", 12345, milliseconds(90'000), {150, 0, 0}, 1851, 0, 0, 1851},
      {"no time: no minute", 1000, milliseconds(0), {1370, 50, 0}, 1370, 0, 0, 1370},
      {"one second starts a minute", 1000, milliseconds(1000), {1370, 50, 0}, 1370, 50, 0, 1420},
      {"under a second counts none", 1000, milliseconds(999), {1370, 50, 0}, 1370, 0, 0, 1370},
      {"exactly one minute", 0, milliseconds(60'000), {0, 50, 0}, 0, 50, 0, 50},
      {"61 s are two started minutes", 0, milliseconds(61'000), {0, 50, 0}, 0, 100, 0, 100},
      {"the README's worked example", 18'517, milliseconds(2'730'000), {1370, 200, 5000}, 25'368, 9'200, 5000,
       39'568},
      {"fee on an empty session", 0, milliseconds(30'000), {1370, 0, 5000}, 0, 0, 5000, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = price_transaction(0, c.energy_wh, c.prices, kStart, kStart.plus(c.duration));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->energy_cost, c.energy_cost);
    EXPECT_EQ(r->time_cost, c.time_cost);
    EXPECT_EQ(r->session_fee, c.session_fee);
    EXPECT_EQ(r->total_cost, c.total_cost);
  }
  // A stop clock behind the start counts no minute.
  EXPECT_EQ(price_transaction(0, 0, SessionPrices{0, 50, 0}, kStart, kStart - milliseconds(5000))->time_cost, 0);
  // A time cost or a sum beyond the 32-bit fields is refused, not wrapped.
  EXPECT_EQ(price_transaction(0, 0, SessionPrices{0, 3'000'000'000, 0}, kStart, kStart.plus(milliseconds(1000))).error(),
            PricingRefusal::OutOfRange);
  // Energy cost and fee are 2,000,000,000 each and fit alone; only their sum, 4,000,000,000,
  // passes the 32-bit limit.
  EXPECT_EQ(price_transaction(0, 1000, SessionPrices{2'000'000'000, 0, 2'000'000'000}, kStart, kStart).error(),
            PricingRefusal::OutOfRange);
  // Two started minutes at the largest 64-bit price overflow the multiplication itself, so a range
  // check on the finished product would come too late.
  EXPECT_EQ(price_transaction(0, 0, SessionPrices{0, std::numeric_limits<std::int64_t>::max(), 0}, kStart,
                              kStart.plus(milliseconds(120'000)))
                .error(),
            PricingRefusal::OutOfRange);
}

}  // namespace
}  // namespace radu::application::charging::services
