#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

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

namespace radu::db::testing {
namespace {

// Two copies of one start submitted at once (the second's write queued while the first
// may still be in its batch) store one row; the second is given the first's transaction. The id of another charge point, or one whose
// transaction has ended, starts anew.
TEST_F(TransactionStationIdTest, SaveUnlessActiveStoresOneTransactionPerStationId) {
  auto tx = repos_->transactions();
  auto copy = [&](std::int32_t id, const std::string& cp) {
    return tx->save_unless_station_id_active(domain::Transaction::create(id, cp, 1, "TAG", 0, *clock_), "s-1");
  };
  auto first_copy = boost::asio::co_spawn(io_, copy(1, "CP1"), boost::asio::use_future);
  auto second_copy = boost::asio::co_spawn(io_, copy(2, "CP1"), boost::asio::use_future);
  io_.restart();
  io_.run();
  auto first = first_copy.get();
  auto second = second_copy.get();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(*first);
  ASSERT_TRUE(*second);
  EXPECT_EQ((*second)->id, 1);
  EXPECT_EQ(value("SELECT COUNT(*) FROM transactions WHERE station_transaction_id = 's-1'"), "1");

  auto other_cp = await(copy(3, "CP2"));
  ASSERT_TRUE(other_cp);
  EXPECT_FALSE(*other_cp);

  ASSERT_TRUE(await(tx->stop("CP1", 1, 10, clock_->now(), std::nullopt)));
  auto reused = await(copy(4, "CP1"));
  ASSERT_TRUE(reused);
  EXPECT_FALSE(*reused);
  EXPECT_EQ(column("SELECT id || ':' || status FROM transactions WHERE charge_point_id = 'CP1' AND "
                   "station_transaction_id = 's-1' ORDER BY id"),
            (std::vector<std::string>{"1:Completed", "4:Active"}));
}

}  // namespace
}  // namespace radu::db::testing
