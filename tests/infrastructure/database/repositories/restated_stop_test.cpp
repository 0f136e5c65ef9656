// TransactionRepository::restate_stop: the station's own report replaces a provisional
// stop and its bill in one database transaction, the connector totals moving by the
// difference; a failure part-way leaves the old stop, bill and totals; a repeat finds no
// provisional stop.
#include <string>
#include <vector>

#include "infrastructure/database/repositories/fixture.hpp"

namespace radu::db::testing {
namespace {

using domain::BillingStatus;
using domain::Transaction;
using std::chrono::seconds;

constexpr const char* kProvisional = "RemoteStop";

class RestatedStop : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    add_charge_point("CP1");
    exec(
        "INSERT INTO connectors (charge_point_id, connector_id, status, updated_at, total_energy_wh, total_amount, "
        "total_transaction_count, shift_energy_wh, shift_amount, shift_transaction_count) VALUES "
        "('CP1', 1, 'Available', '2024-03-01T10:00:00+00:00', 10000, 10000, 5, 1000, 1000, 1)");
    tx_ = repos_->transactions();
    provisional(1);
  }
  // Transaction `id` closed provisionally at meter 1800 (started at 1000).
  void provisional(std::int32_t id) {
    id_ = id;
    Transaction t = Transaction::create(id, "CP1", 1, "TAG", 1000, *clock_);
    ASSERT_TRUE(await(tx_->save(t)));
    ASSERT_TRUE(await(tx_->stop("CP1", id, 1800, kT0 + seconds(600), std::string(kProvisional))));
  }
  // The provisional stop billed (800 Wh, 800) as the usual billing path does.
  void bill_provisionally() {
    auto r = await(repos_->billing()->update_billing_with_totals("CP1", 1, record(800, 800), 800, 800));
    ASSERT_TRUE(r) << r.error().to_string();
  }
  BillingRecord record(std::int32_t energy, std::int32_t cost, BillingStatus status = BillingStatus::Calculated) const {
    BillingRecord b;
    b.transaction_id = id_;
    b.currency = "UZS";
    b.energy_wh = energy;
    b.energy_cost = cost;
    b.total_cost = cost;
    b.status = status;
    return b;
  }
  RepoResult<std::optional<Transaction>> restate(std::optional<BillingRecord> bill, std::int32_t meter = 3500) {
    return await(tx_->restate_stop("CP1", id_, meter, kT0 + seconds(3600), "Remote", kProvisional, std::move(bill)));
  }
  std::string row() {
    return value(
        "SELECT meter_stop || '|' || stop_reason || '|' || energy_consumed || '|' || "
        "coalesce(CAST(total_cost AS TEXT), 'NULL') || '|' || billing_status FROM transactions WHERE id = " +
        std::to_string(id_));
  }
  // Lifetime energy, amount, sessions | shift energy, amount, sessions.
  std::string totals() {
    return value(
        "SELECT total_energy_wh || ',' || total_amount || ',' || total_transaction_count || '|' || "
        "shift_energy_wh || ',' || shift_amount || ',' || shift_transaction_count FROM connectors");
  }
  std::shared_ptr<TransactionRepository> tx_;
  std::int32_t id_ = 1;
};

TEST_F(RestatedStop, TotalsMoveByTheDifferenceBetweenTheBills) {
  struct Case {
    const char* name;
    bool billed_before;  // the provisional bill was Calculated
    bool priced;         // the new bill is Calculated (else Failed with zero amounts, or none at all)
    std::string row, totals;
  };
  const std::vector<Case> cases = {
      {"re-billed", true, true, "3500|Remote|2500|2500|Calculated", "12500,12500,6|3500,3500,2"},
      {"first bill (the provisional one never made)", false, true, "3500|Remote|2500|2500|Calculated",
       "12500,12500,6|3500,3500,2"},
      {"new bill refused", true, false, "3500|Remote|2500|0|Failed", "10000,10000,5|1000,1000,1"},
      {"new bill not priced", true, false, "3500|Remote|2500|NULL|Failed", "10000,10000,5|1000,1000,1"},
  };
  std::int32_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (id > 1) provisional(id);
    ++id;
    exec(
        "UPDATE connectors SET total_energy_wh = 10000, total_amount = 10000, total_transaction_count = 5, "
        "shift_energy_wh = 1000, shift_amount = 1000, shift_transaction_count = 1");
    if (c.billed_before) bill_provisionally();
    std::optional<BillingRecord> bill;
    if (c.priced) bill = record(2500, 2500);
    if (!c.priced && c.row.find("NULL") == std::string::npos) bill = record(0, 0, BillingStatus::Failed);
    auto r = restate(bill);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->meter_stop, 3500);
    EXPECT_EQ((*r)->stopped_at, kT0 + seconds(3600));
    EXPECT_EQ(row(), c.row);
    EXPECT_EQ(totals(), c.totals);
  }
}

TEST_F(RestatedStop, ARepeatOrAStopThatIsNotProvisionalChangesNothing) {
  bill_provisionally();
  ASSERT_TRUE(restate(record(2500, 2500)));
  const std::string after = row() + " " + totals();
  auto again = restate(record(9000, 9000), 10'000);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_FALSE(*again);
  EXPECT_EQ(row() + " " + totals(), after);
  // Another charge point's report names no row of this one.
  auto other = await(tx_->restate_stop("CP2", 1, 3500, kT0, "Remote", kProvisional, record(1, 1)));
  expect_not_found(other, "Transaction", "1");
}

TEST_F(RestatedStop, AFailurePartWayLeavesTheOldStopBillAndTotals) {
  bill_provisionally();
  const std::string before = row() + " " + totals() + " " + value("SELECT revenue FROM completed_day_totals");
  // The connector's totals cannot be written: the stop and bill already written in the
  // same transaction must go back too.
  add_trigger("fail_totals", "BEFORE UPDATE", "connectors", "", "disk on fire");
  auto r = restate(record(2500, 2500));
  expect_db_error(r);
  EXPECT_EQ(row() + " " + totals() + " " + value("SELECT revenue FROM completed_day_totals"), before);
  EXPECT_EQ(value("SELECT stopped_at FROM transactions WHERE id = 1"), "2024-03-01T10:10:00+00:00");
  // Once the write can go through, the report is applied as if the first try never was.
  drop_trigger("fail_totals", "connectors");
  ASSERT_TRUE(restate(record(2500, 2500)));
  EXPECT_EQ(row(), "3500|Remote|2500|2500|Calculated");
  EXPECT_EQ(totals(), "12500,12500,6|3500,3500,2");
}

}  // namespace
}  // namespace radu::db::testing
