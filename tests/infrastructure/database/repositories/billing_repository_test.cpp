/*
 * Checks how a bill is written to and read from a transaction's own row, and how it is added to
 * the connector's counters. The fixtures store finished transactions on CP1, while CP2 exists to
 * try writes from the wrong charge point. Tests write through the repository or set columns by
 * SQL, then compare the bill read back with the raw columns. The later fixture adds a connector,
 * so that the bill and the totals can be tested as one unit that succeeds or is undone together.
 */
#include "infrastructure/database/repositories/billing_repository.hpp"

#include "infrastructure/database/repositories/fixture.hpp"

namespace radu::db::testing {
namespace {

using domain::BillingStatus;

class BillingRepo : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    add_charge_point("CP1");
    add_charge_point("CP2");
    billing_ = repos_->billing();
  }
  // A stopped transaction with 1500 Wh, 90.7 s long.
  void add_stopped(std::int32_t id) {
    // The meter starts at 1000, so the stop at 2500 gives the 1500 Wh that tests expect.
    domain::Transaction t = domain::Transaction::create(id, "CP1", 1, "TAG", 1000, *clock_);
    t.meter_stop = 2500;
    t.stopped_at = kT0 + std::chrono::milliseconds(90'700);
    t.status = domain::TransactionStatus::Completed;
    t.current_soc = 55;
    ASSERT_TRUE(await(repos_->transactions()->save(t)));
  }
  // Duration and energy get values that differ from the transaction's, so a test would notice if
  // they were written or echoed back.
  BillingRecord record(std::int32_t id, std::int32_t total) {
    BillingRecord b;
    b.transaction_id = id;
    b.currency = "UZS";
    b.duration_seconds = 999;  // never stored
    b.energy_wh = 1;           // never stored
    b.energy_cost = total;
    b.total_cost = total;
    b.status = BillingStatus::Calculated;
    return b;
  }
  // The part before the semicolon holds the billing columns, the part after it the columns the
  // transaction itself owns. In SQL, joining with NULL gives NULL, so this is useful only once the
  // row has been billed.
  std::string row(std::int32_t id) {
    return value(
        "SELECT total_cost || ',' || currency || ',' || energy_cost || ',' || time_cost || ',' || "
        "session_fee || ',' || billing_status || ';' || meter_stop || ',' || status || ',' || "
        "energy_consumed || ',' || current_soc || ',' || stopped_at FROM transactions WHERE id = " +
        std::to_string(id));
  }
  std::shared_ptr<BillingRepository> billing_;
};

TEST_F(BillingRepo, UpdateWritesOnlyTheSixBillingColumns) {
  add_stopped(17);
  EXPECT_EQ(await(billing_->get_billing(17)).value(), std::nullopt);  // stopped but never billed
  log::Capture capture;
  ASSERT_TRUE(await(billing_->update_billing("CP1", record(17, 4500))));
  // The stop, status, energy and live meter columns stay as the transaction left them.
  EXPECT_EQ(row(17), "4500,UZS,4500,0,0,Calculated;2500,Completed,1500,55," +
                         time::format_db(kT0 + std::chrono::milliseconds(90'700)));
  // Billing again replaces the earlier amounts instead of adding to them: 4500 becomes 225.
  ASSERT_TRUE(await(billing_->update_billing("CP1", record(17, 225))));
  EXPECT_TRUE(row(17).starts_with("225,UZS,225,0,0,Calculated;"));
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "INFO " + std::string(kBillingRepoTarget) + ": Transaction 17 billing updated: total=4500",
                "INFO " + std::string(kBillingRepoTarget) + ": Transaction 17 billing updated: total=225"}));

  BillingRecord expected = record(17, 225);
  // Duration and energy come from the transaction row, not from the record passed in: 90.7 s is
  // cut to 90, and 2500 - 1000 gives 1500 Wh.
  expected.duration_seconds = 90;
  expected.energy_wh = 1500;
  EXPECT_EQ(await(billing_->get_billing(17)).value(), expected);
}

// A billing that failed for good is recorded while the bill is still Pending, and never
// over a bill that was made.
TEST_F(BillingRepo, MarkBillingFailedOnlyRecordsAPendingBill) {
  add_stopped(17);
  add_stopped(18);
  EXPECT_EQ(await(billing_->mark_billing_failed("CP2", 17)), RepoResult<bool>(false));  // another charge point's
  EXPECT_EQ(await(billing_->mark_billing_failed("CP1", 17)), RepoResult<bool>(true));
  auto failed = await(billing_->get_billing(17));
  // Two layers are checked before the dereference: the call succeeded, and a bill was found.
  ASSERT_TRUE(failed && *failed);
  EXPECT_EQ((*failed)->status, domain::BillingStatus::Failed);
  // The failed bill never got a total, and the absent amount reads as 0.
  EXPECT_EQ((*failed)->total_cost, 0);
  EXPECT_EQ(await(billing_->mark_billing_failed("CP1", 17)), RepoResult<bool>(false));  // settled already
  ASSERT_TRUE(await(billing_->update_billing("CP1", record(18, 225))));
  EXPECT_EQ(await(billing_->mark_billing_failed("CP1", 18)), RepoResult<bool>(false));
  EXPECT_EQ(value("SELECT billing_status || '/' || total_cost FROM transactions WHERE id = 18"), "Calculated/225");
}

TEST_F(BillingRepo, UnknownOrForeignTransactionIsNotFoundAndWritesNothing) {
  add_stopped(5);
  log::Capture capture;
  expect_not_found(await(billing_->update_billing("CP1", record(99, 10))), "Transaction", "99");
  // Transaction 5 exists but belongs to CP1; for CP2 the answer is the same as for an unknown id.
  expect_not_found(await(billing_->update_billing("CP2", record(5, 10))), "Transaction", "5");
  expect_not_found(await(billing_->update_billing("CP1", record(-3, 10))), "Transaction", "-3");
  EXPECT_EQ(value("SELECT coalesce(CAST(total_cost AS TEXT), 'NULL') FROM transactions WHERE id = 5"), "NULL");
  EXPECT_EQ(capture.size(), 0u);
  EXPECT_EQ(await(billing_->get_billing(99)).value(), std::nullopt);
}

TEST_F(BillingRepo, ReadingStoredBilling) {
  add_stopped(1);
  // One way a stored row can look. The set text is pasted into an UPDATE; the remaining fields say
  // what get_billing must return and are not looked at when status is empty.
  struct Case {
    std::string set;
    std::optional<BillingStatus> status;  // none: no record
    std::string currency;
    std::int64_t duration;
    std::int32_t total = 5;
  };
  // Status text is matched with its exact case, and unrecognised text reads as Pending. A NULL
  // status means no bill, and so does Pending without a total, while Paid without a total is still
  // a bill with total 0. A missing currency reads as UZS and a missing stop time as duration 0. In
  // the last case the stop is 2.5 s before the start, which is cut towards zero to -2.
  const Case cases[] = {
      {"billing_status = 'Paid', total_cost = 5", BillingStatus::Paid, "UZS", 90},
      {"billing_status = 'paid', total_cost = 5", BillingStatus::Pending, "UZS", 90},
      {"billing_status = '', total_cost = 5, currency = 'EUR'", BillingStatus::Pending, "EUR", 90},
      {"billing_status = NULL, total_cost = 5", std::nullopt, "", 0},
      {"billing_status = 'Pending', total_cost = NULL", std::nullopt, "", 0},             // never billed
      {"billing_status = 'Paid', total_cost = NULL", BillingStatus::Paid, "UZS", 90, 0},  // settled, no total
      {"billing_status = 'Invoiced', total_cost = 5, currency = NULL, energy_cost = NULL, time_cost = NULL, "
       "session_fee = NULL, energy_consumed = NULL",
       BillingStatus::Invoiced, "UZS", 90},
      {"billing_status = 'Failed', total_cost = 5, stopped_at = NULL", BillingStatus::Failed, "UZS", 0},
      {"billing_status = 'Paid', total_cost = 5, stopped_at = '2024-03-01T09:59:57.500+00:00'", BillingStatus::Paid,
       "UZS", -2},
  };
  for (const auto& c : cases) {
    // Puts back the columns that an earlier case may have changed. Status and total are left out
    // because each case sets both itself.
    exec(
        "UPDATE transactions SET currency = 'UZS', energy_cost = 7, time_cost = 0, session_fee = 0, "
        "energy_consumed = 1500, stopped_at = '2024-03-01T10:01:30.700+00:00'");
    exec("UPDATE transactions SET " + c.set);
    auto b = await(billing_->get_billing(1));
    ASSERT_TRUE(b) << b.error().to_string();
    if (!c.status) {
      EXPECT_EQ(*b, std::nullopt) << c.set;
      // There is no bill to dereference in this case.
      continue;
    }
    ASSERT_TRUE(*b) << c.set;
    EXPECT_EQ((*b)->status, *c.status) << c.set;
    EXPECT_EQ((*b)->currency, c.currency) << c.set;
    EXPECT_EQ((*b)->duration_seconds, c.duration) << c.set;
    EXPECT_EQ((*b)->total_cost, c.total) << c.set;
  }
  // Absent amounts and energy read as 0.
  exec("UPDATE transactions SET billing_status = 'Paid', total_cost = 5, energy_cost = NULL, energy_consumed = NULL");
  auto b = await(billing_->get_billing(1)).value();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->energy_cost + b->energy_wh + b->time_cost + b->session_fee, 0);
}

}  // namespace
}  // namespace radu::db::testing

namespace radu::db::testing {
namespace {

class BillingWithTotals : public BillingRepo {
 protected:
  void SetUp() override {
    BillingRepo::SetUp();
    // Totals are kept per connector, so CP1 needs a connector row. The counters are not named here
    // and start at 0.
    exec(
        "INSERT INTO connectors (charge_point_id, connector_id, status, updated_at, price_per_kwh, currency) "
        "VALUES ('CP1', 1, 'Available', '2024-03-01T10:00:00+00:00', 150, 'UZS')");
  }
  // Needs no WHERE clause because the fixture stores a single connector. Lifetime counters come
  // first, shift counters after the semicolon.
  std::string totals() {
    return value(
        "SELECT total_energy_wh || ',' || total_amount || ',' || total_transaction_count || ';' || "
        "shift_energy_wh || ',' || shift_amount || ',' || shift_transaction_count FROM connectors");
  }
};

TEST_F(BillingWithTotals, TotalsAreAddedOncePerTransaction) {
  add_stopped(1);
  add_stopped(2);
  // The returned flag says whether the totals were added by this call.
  EXPECT_EQ(await(billing_->update_billing_with_totals("CP1", 1, record(1, 225), 1500, 225)), true);
  EXPECT_EQ(totals(), "1500,225,1;1500,225,1");
  // A repeated attempt for the same transaction rewrites the billing only.
  EXPECT_EQ(await(billing_->update_billing_with_totals("CP1", 1, record(1, 225), 1500, 225)), false);
  EXPECT_EQ(totals(), "1500,225,1;1500,225,1");
  // The counters grow by the arguments, not by the row's energy: 1500 + 500 = 2000 Wh and 225 + 75
  // = 300, now over 2 transactions.
  EXPECT_EQ(await(billing_->update_billing_with_totals("CP1", 1, record(2, 75), 500, 75)), true);
  EXPECT_EQ(totals(), "2000,300,2;2000,300,2");
  EXPECT_TRUE(row(2).starts_with("75,UZS,75,0,0,Calculated;"));
}

TEST_F(BillingWithTotals, AFailureChangesNeitherRow) {
  add_stopped(1);
  expect_not_found(await(billing_->update_billing_with_totals("CP1", 9, record(1, 225), 1500, 225)), "Connector",
                   "CP1:9");
  // CP2 has no connector 1 either, yet the error names the transaction, so a foreign transaction
  // is reported ahead of a missing connector.
  expect_not_found(await(billing_->update_billing_with_totals("CP2", 1, record(1, 225), 1500, 225)), "Transaction",
                   "1");
  // Neither refused call left a mark: the total is still NULL and the status is still the initial
  // Pending.
  EXPECT_EQ(value("SELECT coalesce(CAST(total_cost AS TEXT), 'NULL') || billing_status FROM transactions"),
            "NULLPending");
  // The billing write itself refused after the totals were added: both are undone.
  add_trigger("no_billing", "BEFORE UPDATE OF total_cost", "transactions", "", "no");
  expect_db_error(await(billing_->update_billing_with_totals("CP1", 1, record(1, 225), 1500, 225)));
  EXPECT_EQ(totals(), "0,0,0;0,0,0");
}

}  // namespace
}  // namespace radu::db::testing
