#include "interfaces/http/modules/transactions/figures.hpp"

#include <gtest/gtest.h>

namespace radu::http::transactions {
namespace {

TEST(TransactionFigures, TotalPages) {
  struct Case {
    std::uint64_t total;
    std::uint32_t limit, pages;
  };
  const Case cases[] = {{0, 50, 0},  {120, 50, 3}, {20, 7, 3},          {1, 1, 1},
                        {0, 0, 0},   {5, 0, 4294967295u}, {100, 50, 2}, {~0ull, 1, 4294967295u}};
  for (const auto& c : cases) EXPECT_EQ(total_pages(c.total, c.limit), c.pages) << c.total << "/" << c.limit;
}

TEST(TransactionFigures, ShownEnergyAndRoundedKwh) {
  auto t = domain::Transaction::create(1, "CP", 1, "T", 1000);
  EXPECT_EQ(shown_energy_wh(t), std::nullopt);
  t.last_meter_value = 4000;
  EXPECT_EQ(shown_energy_wh(t), 3000);
  t.meter_stop = 13500;
  EXPECT_EQ(shown_energy_wh(t), 12500);  // the stop reading wins

  EXPECT_DOUBLE_EQ(rounded_kwh(13345), 13.35);
  EXPECT_DOUBLE_EQ(rounded_kwh(13344), 13.34);
  EXPECT_DOUBLE_EQ(rounded_kwh(-13345), -13.35);
  EXPECT_DOUBLE_EQ(rounded_kwh(0), 0.0);
  EXPECT_DOUBLE_EQ(rounded_kwh(5), 0.01);
}

}  // namespace
}  // namespace radu::http::transactions
