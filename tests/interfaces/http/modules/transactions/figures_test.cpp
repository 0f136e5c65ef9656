/*
 * Checks the two figures shown for a transaction: its energy in Wh, absent until a reading exists,
 * and that energy as kWh rounded to two places.
 */
#include "interfaces/http/modules/transactions/figures.hpp"

#include <gtest/gtest.h>

namespace radu::http::modules::transactions {
namespace {

TEST(TransactionFigures, ShownEnergyAndRoundedKwh) {
  auto t = domain::Transaction::create(1, "CP", 1, "T", 1000);
  EXPECT_EQ(shown_energy_wh(t), std::nullopt);
  t.last_meter_value = 4000;
  EXPECT_EQ(shown_energy_wh(t), 3000);
  t.meter_stop = 13500;
  EXPECT_EQ(shown_energy_wh(t), 12500);  // the stop reading wins

  // 13.345 kWh is a tie and rounds away from zero, on both sides of it.
  EXPECT_DOUBLE_EQ(rounded_kwh(13345), 13.35);
  EXPECT_DOUBLE_EQ(rounded_kwh(13344), 13.34);
  EXPECT_DOUBLE_EQ(rounded_kwh(-13345), -13.35);
  EXPECT_DOUBLE_EQ(rounded_kwh(0), 0.0);
  EXPECT_DOUBLE_EQ(rounded_kwh(5), 0.01);
}

}  // namespace
}  // namespace radu::http::modules::transactions
