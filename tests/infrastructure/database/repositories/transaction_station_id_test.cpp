#include <gtest/gtest.h>

#include "infrastructure/database/repositories/fixture.hpp"

namespace radu::db::testing {
namespace {

class TransactionStationIdTest : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    add_charge_point("CP1");
    add_charge_point("CP2");
  }
  void add(std::int32_t id, const std::string& cp) {
    ASSERT_TRUE(await(repos_->transactions()->save(domain::Transaction::create(id, cp, 1, "TAG", 0, *clock_))));
  }
};

TEST_F(TransactionStationIdTest, FoundByChargePointAndStationIdMostRecentFirst) {
  auto tx = repos_->transactions();
  add(1, "CP1");
  add(2, "CP1");
  add(3, "CP2");
  add(4, "CP1");
  ASSERT_TRUE(await(tx->set_station_transaction_id(1, "abc")));
  ASSERT_TRUE(await(tx->set_station_transaction_id(2, "abc")));
  ASSERT_TRUE(await(tx->set_station_transaction_id(3, "xyz")));

  auto found = await(tx->find_by_station_transaction_id("CP1", "abc"));
  ASSERT_TRUE(found);
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->id, 2);
  EXPECT_EQ((*found)->charge_point_id, "CP1");

  // The id of another charge point, an unknown id and a transaction without one: none.
  for (auto [cp, station] : {std::pair{"CP1", "xyz"}, {"CP1", "nope"}, {"CP2", "abc"}, {"CP1", ""}}) {
    auto none = await(tx->find_by_station_transaction_id(cp, station));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << cp << " " << station;
  }
  // A text with SQL in it is only a value.
  auto odd = await(tx->find_by_station_transaction_id("CP1", "' OR '1'='1"));
  ASSERT_TRUE(odd);
  EXPECT_FALSE(*odd);

  expect_not_found(await(tx->set_station_transaction_id(99, "abc")), "Transaction", "99");
  EXPECT_EQ(value("SELECT station_transaction_id FROM transactions WHERE id = 4"), "NULL");
}

}  // namespace
}  // namespace radu::db::testing
