/*
 * Exercises the paged lists, the history filter, the active list and the per-charge-point counts
 * of the transaction repository against rows stored by the tests themselves, and ends with the
 * removal of connectors. Rows are built in memory, given a start time that follows their id,
 * stored through the repository, then read back and compared as lists of ids. That link between id
 * and start time lets a plain id sequence stand for time order. The whole list comes back newest
 * first, while one charge point's history and its active list come back oldest first.
 */
#include "infrastructure/database/repositories/transaction_queries.hpp"

#include "infrastructure/database/repositories/fixture.hpp"

namespace radu::db::testing {
namespace {

using domain::Transaction;
using domain::TransactionStatus;
using std::chrono::nanoseconds;
using std::chrono::seconds;

class TransactionQueries : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    add_charge_point("CP1");
    add_charge_point("CP2");
    tx_ = repos_->transactions();
  }
  // The clock does not move between calls, so the start is set from the id: row 3 starts three
  // seconds after kT0. Order and time-range expectations rest on these distinct starts.
  Transaction make(std::int32_t id, std::string cp = "CP1") {
    Transaction t = Transaction::create(id, std::move(cp), 1, "TAG", 1000, *clock_);
    t.started_at = kT0 + seconds(id);
    return t;
  }
  // A failed ASSERT here leaves only this helper; the calling test runs on and fails later on its
  // ids or totals.
  void save(const Transaction& t) {
    auto r = await(tx_->save(t));
    ASSERT_TRUE(r) << r.error().to_string();
  }
  static std::vector<std::int32_t> ids(const TransactionPage& p) {
    std::vector<std::int32_t> out;
    for (const auto& t : p.items) out.push_back(t.id);
    return out;
  }
  // The end is tested after the push, so both bounds are included and equal bounds give one
  // element: range(8, 2) is 8, 7, 6, 5, 4, 3, 2.
  static std::vector<std::int32_t> range(std::int32_t from, std::int32_t to) {  // inclusive, either direction
    std::vector<std::int32_t> out;
    for (std::int32_t i = from;; i += from <= to ? 1 : -1) {
      out.push_back(i);
      if (i == to) break;
    }
    return out;
  }
  std::shared_ptr<TransactionRepository> tx_;
};

TEST_F(TransactionQueries, PagesOfTheWholeListNewestFirstFromEitherEnd) {
  for (std::int32_t id = 1; id <= 120; ++id) save(make(id, id % 2 ? "CP1" : "CP2"));
  struct Case {
    std::uint32_t page, limit;
    std::vector<std::int32_t> ids;
  };
  // Page 17 of 7 skips 112 rows and so starts at id 8; page 18 skips 119 and leaves id 1. Page 0
  // and limit 0 give no rows. In the last case an offset computed in 32 bits would wrap to 2 and
  // wrongly return rows, so the product needs a wider type.
  const std::vector<Case> cases = {
      {1, 50, range(120, 71)},
      {2, 50, range(70, 21)},
      {3, 50, range(20, 1)},
      {4, 50, {}},
      {0, 50, {}},
      {1, 0, {}},
      {17, 7, range(8, 2)},
      {18, 7, {1}},
      {1, 500, range(120, 1)},
      {4294967295u, 4294967295u, {}},
  };
  // The total stays 120 even where the page itself is empty.
  for (const auto& c : cases) {
    auto p = await(tx_->page_all({c.page, c.limit}));
    ASSERT_TRUE(p) << p.error().to_string();
    EXPECT_EQ(p->total, 120u) << c.page << "/" << c.limit;
    EXPECT_EQ(ids(*p), c.ids) << c.page << "/" << c.limit;
  }
  auto empty = await(tx_->page_by_charge_point("NOPE", {}, {1, 50}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->total, 0u);
  EXPECT_TRUE(empty->items.empty());
}

TEST_F(TransactionQueries, HistoryFilterOfOneChargePoint) {
  Transaction active = make(1);
  Transaction done = make(2);
  done.status = TransactionStatus::Completed;
  done.meter_stop = 2000;
  done.external_order_id = "ORD-1";
  Transaction other = make(3);
  other.status = TransactionStatus::Completed;
  other.external_order_id = "ord-1";
  Transaction failed = make(4);
  failed.status = TransactionStatus::Failed;
  for (const auto& t : {active, done, other, failed, make(5, "CP2")}) save(t);
  exec("UPDATE transactions SET status = 'Broken' WHERE id = 4");  // reads as Failed

  struct Case {
    const char* name;
    TransactionFilter filter;
    std::vector<std::int32_t> ids;
  };
  // Gives exactly the start that make() sets for that id, so a bound can fall on a row's start or
  // one nanosecond beside it.
  const auto at = [](std::int32_t s) { return kT0 + seconds(s); };
  const std::vector<Case> cases = {
      {"none", {}, {1, 2, 3, 4}},
      {"ACTIVE", {"ACTIVE", {}, {}, {}}, {1}},
      {"completed", {"completed", {}, {}, {}}, {2, 3}},
      {"failed matches any other stored text", {"failed", {}, {}, {}}, {4}},
      {"leading space", {" active", {}, {}, {}}, {}},
      {"prefix", {"Activ", {}, {}, {}}, {}},
      {"empty", {"", {}, {}, {}}, {}},
      {"from is inclusive", {{}, at(2), {}, {}}, {2, 3, 4}},
      {"to is inclusive", {{}, {}, at(2), {}}, {1, 2}},
      {"a nanosecond after the start", {{}, at(2) + nanoseconds(1), at(3) - nanoseconds(1), {}}, {}},
      {"from after to", {{}, at(3), at(2), {}}, {}},
      {"order id exact", {{}, {}, {}, "ORD-1"}, {2}},
      {"combined", {"completed", at(3), {}, "ord-1"}, {3}},
  };
  for (const auto& c : cases) {
    auto p = await(tx_->page_by_charge_point("CP1", c.filter, {1, 50}));
    ASSERT_TRUE(p) << c.name << ": " << p.error().to_string();
    EXPECT_EQ(ids(*p), c.ids) << c.name;
    EXPECT_EQ(p->total, c.ids.size()) << c.name;
  }
  // Page 2 of 3 skips ids 1 to 3; the total still counts all four matches.
  auto page2 = await(tx_->page_by_charge_point("CP1", {}, {2, 3}));
  ASSERT_TRUE(page2);
  EXPECT_EQ(ids(*page2), (std::vector<std::int32_t>{4}));
  EXPECT_EQ(page2->total, 4u);
}

TEST_F(TransactionQueries, ActiveListAndCountsOfOneChargePoint) {
  auto completed = [&](std::int32_t id, std::int32_t start, std::optional<std::int32_t> stop) {
    Transaction t = make(id);
    t.meter_start = start;
    t.meter_stop = stop;
    t.status = TransactionStatus::Completed;
    return t;
  };
  Transaction active = make(4);
  active.last_meter_value = 9000;
  Transaction failed = make(5);
  failed.status = TransactionStatus::Failed;
  failed.meter_stop = 999'999;
  for (const auto& t : {completed(1, 0, 12345), completed(2, 500, 1500), completed(3, 0, std::nullopt), active, failed,
                        make(6), make(7, "CP2")}) {
    save(t);
  }
  auto counts = await(tx_->counts_by_charge_point("CP1"));
  ASSERT_TRUE(counts) << counts.error().to_string();
  // Six rows, two active, three completed. Energy is 12345 + 1000; the completed row without a
  // stop reading adds nothing, nor do the failed row's 999,999 or the active row's live 9000.
  EXPECT_EQ(*counts, (TransactionCounts{6, 2, 3, 13345}));
  // An unknown charge point gives zero counts, not an error.
  EXPECT_EQ(await(tx_->counts_by_charge_point("UNKNOWN")).value(), TransactionCounts{});

  auto act = await(tx_->find_active_by_charge_point("CP1"));
  ASSERT_TRUE(act);
  ASSERT_EQ(act->size(), 2u);
  EXPECT_EQ((*act)[0].id, 4);
  EXPECT_EQ((*act)[0].last_meter_value, 9000);
  EXPECT_EQ((*act)[1].id, 6);
}

TEST_F(TransactionQueries, ReadFailuresAreDatabaseErrors) {
  exec("DROP TABLE transactions");
  expect_db_error(await(tx_->page_all({1, 50})));
  expect_db_error(await(tx_->page_by_charge_point("CP1", {}, {1, 50})));
  expect_db_error(await(tx_->counts_by_charge_point("CP1")));
}

TEST_F(TransactionQueries, RemoveConnectorKeepsAChargingOne) {
  domain::ChargePoint cp = domain::ChargePoint::create("CPX", *clock_);
  cp.ensure_connector(1);
  cp.ensure_connector(2);
  ASSERT_TRUE(await(repos_->charge_points()->save(cp)));
  ASSERT_TRUE(await(repos_->charge_points()->set_connector_status("CPX", 2, domain::ConnectorStatus::Charging)));
  auto cps = repos_->charge_points();
  // True means removed, false means kept because it is charging. Removing connector 1 again is
  // NotFound, so the order of these calls matters.
  EXPECT_EQ(await(cps->remove_connector("CPX", 1)), RepoResult<bool>(true));
  EXPECT_EQ(await(cps->remove_connector("CPX", 2)), RepoResult<bool>(false));
  expect_not_found(await(cps->remove_connector("CPX", 1)), "Connector", "CPX:1");
  expect_not_found(await(cps->remove_connector("NOPE", 1)), "Connector", "NOPE:1");
  EXPECT_EQ(column("SELECT connector_id FROM connectors WHERE charge_point_id = 'CPX'"), std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace radu::db::testing
