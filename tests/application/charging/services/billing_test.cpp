/*
 * Checks how stopped charging transactions are billed against a real SQL store: what a bill costs,
 * when it is refused, how failed attempts are retried and who bills when two callers meet. A test
 * starts and stops a transaction, bills it, then reads the transactions and connectors rows back
 * as slash-joined text. Time moves only when a test advances the clock, and waits are recorded by
 * the timer source, so durations and retry delays can be compared exactly. Billing may be
 * attempted or requested several times, yet the connector totals must count the transaction once.
 */
#include "application/charging/services/billing.hpp"

#include <gtest/gtest.h>

#include "service_fixture.hpp"
#include "support/acting_timer.hpp"
#include "shared/log/capture.hpp"

namespace radu::application::charging::services::testing {
namespace {

using namespace std::chrono_literals;

class BillingTest : public ServiceTest {
 protected:
  // The order is total energy, total amount, transaction count, shift energy, shift amount. So
  // 1500/225/1/1500/225 is one bill of 1500 Wh and 225, present in both the total and the shift
  // sums.
  std::string totals(const std::string& cp) {
    return value(
        "SELECT total_energy_wh || '/' || total_amount || '/' || total_transaction_count || '/' || "
        "shift_energy_wh || '/' || shift_amount FROM connectors WHERE charge_point_id = '" +
        cp + "' AND connector_id = 1");
  }
  // Joining with || gives NULL as soon as one operand is NULL, so ifnull turns an unset column
  // into text and keeps the others visible. The total comes before the energy cost; they differ
  // once time is charged.
  std::string billing_columns(std::int32_t id) {
    return value(
        "SELECT ifnull(total_cost,'NULL') || '/' || ifnull(energy_cost,'NULL') || '/' || "
        "ifnull(currency,'NULL') || '/' || ifnull(billing_status,'NULL') FROM transactions WHERE id = " +
        std::to_string(id));
  }
};

TEST_F(BillingTest, BillsEnergyAtTheConnectorPriceAndAddsTheTotalsOnce) {
  add_priced_charge_point("CP1", 150);
  const auto id = stopped_transaction("CP1", 1000, 2500, 90);
  // Opened after the set-up, so that only what the billing call logs can reach the exact
  // comparison at the end.
  log::Capture capture(log::Level::info, std::string(kBillingTarget));

  auto r = await(calculate_transaction_billing(provider_, id));
  ASSERT_TRUE(r) << r.error().to_string();
  BillingResult expected;
  expected.transaction_id = id;
  expected.currency = "UZS";
  expected.duration_seconds = 90;
  expected.energy_wh = 1500;
  expected.price_per_kwh = 150;
  // 1500 Wh at 150 per kWh is 1500 * 150 / 1000 = 225. Nothing is added for time or session, so
  // the total is the same figure.
  expected.energy_cost = 225;
  expected.total_cost = 225;
  expected.status = domain::BillingStatus::Calculated;
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(billing_columns(id), "225/225/UZS/Calculated");
  EXPECT_EQ(totals("CP1"), "1500/225/1/1500/225");
  // Comparing the whole list also proves that nothing else is logged for this target. The literal
  // transaction_id=1 relies on this being the first transaction in the test's database.
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "INFO kovalta_radu::application::charging::services::billing: Transaction billing "
                                 "calculated (connector pricing) transaction_id=1 price_per_kwh=150 total_cost=225 "
                                 "currency=UZS energy_wh=1500"}));
}

// The start fixes the connector's prices on the row; a row of the previous release (no
// prices on it) is billed at its connector's prices of the time of the bill, as before.
TEST_F(BillingTest, BillsAtThePricesOfTheStartAndOldRowsAtTheConnectorPrice) {
  add_priced_charge_point("CP1", 1370);
  auto fixed = await(service_->start_transaction("CP1", 1, "TAG1", 0));
  ASSERT_TRUE(fixed);
  auto old_row = await(service_->start_transaction("CP1", 1, "TAG2", 0));
  ASSERT_TRUE(old_row);
  // The prices must be on the row as soon as it is started, before any bill exists.
  EXPECT_EQ(value("SELECT price_per_kwh || '/' || price_per_minute || '/' || price_session_fee || '/' || currency "
                  "FROM transactions WHERE id = " + std::to_string(fixed->id)),
            "1370/0/0/UZS");
  // Clearing all four columns makes the second row look like one stored without fixed prices,
  // which sends its bill to the connector.
  exec("UPDATE transactions SET price_per_kwh = NULL, price_per_minute = NULL, price_session_fee = NULL, "
       "currency = NULL WHERE id = " + std::to_string(old_row->id));
  // The price changes after both starts, so the two sources of a price now give different sums.
  // The 10 is charged per minute.
  ASSERT_TRUE(await(provider_->charge_points()->update_connector_pricing("CP1", 1, 2000, "UZS", {10, 0})));
  clock_->advance(std::chrono::seconds(60));
  for (const auto id : {fixed->id, old_row->id}) {
    ASSERT_TRUE(await(service_->stop_transaction("CP1", id, 1000, std::nullopt)));
    ASSERT_TRUE(await(calculate_transaction_billing(provider_, id)));
  }
  // 1000 Wh at the fixed 1370 costs 1370; neither the later 2000 nor the minute price reaches this
  // row.
  EXPECT_EQ(billing_columns(fixed->id), "1370/1370/UZS/Calculated");
  // 1000 Wh at 2000 costs 2000 and the 60 seconds cost 10, hence 2010 in total with 2000 of it for
  // energy.
  EXPECT_EQ(billing_columns(old_row->id), "2010/2000/UZS/Calculated");
  EXPECT_EQ(value("SELECT time_cost FROM transactions WHERE id = " + std::to_string(old_row->id)), "10");
}

TEST_F(BillingTest, RefusesWhatCannotBeBilled) {
  add_priced_charge_point("CP1");
  auto running = await(service_->start_transaction("CP1", 1, "TAG1", 0));
  ASSERT_TRUE(running);
  // A stopped transaction on a connector the charge point does not have.
  auto other = await(service_->start_transaction("CP1", 2, "TAG1", 0));
  ASSERT_TRUE(other);
  ASSERT_TRUE(await(service_->stop_transaction("CP1", other->id, 10, std::nullopt)));

  auto missing = await(calculate_transaction_billing(provider_, 42));
  db::testing::expect_not_found(missing, "Transaction", "42");
  auto active = await(calculate_transaction_billing(provider_, running->id));
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().to_string(), "Validation: Cannot calculate billing for active transaction");
  // This transaction exists and is stopped, so the refusal comes from the connector lookup, and
  // the error names the pair as CP1:2.
  auto no_connector = await(calculate_transaction_billing(provider_, other->id));
  db::testing::expect_not_found(no_connector, "Connector", "CP1:2");
  // None of the refusals may leave a trace in the totals, not even in the transaction count.
  EXPECT_EQ(totals("CP1"), "0/0/0/0/0");
}

TEST_F(BillingTest, NegativeEnergyIsMarkedFailedWithoutTouchingTheTotals) {
  add_priced_charge_point("CP1");
  // A stop at 900 after a start at 1000 gives -100 Wh.
  const auto id = stopped_transaction("CP1", 1000, 900);
  log::Capture capture(log::Level::warn);

  auto r = await(bill_transaction_with_retry(provider_, id, timers_));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Validation: Negative energy: meter stop is below meter start");
  // The refusal is itself stored: zero costs and the status Failed, with the currency filled in.
  EXPECT_EQ(billing_columns(id), "0/0/UZS/Failed");
  EXPECT_EQ(totals("CP1"), "0/0/0/0/0");
  auto warned = capture.find(std::string(kLogNegativeEnergy));
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].field("transaction_id"), std::to_string(id));
  // Not a database failure: no retry.
  EXPECT_TRUE(timers_.sleeps().empty());
  // The final failure is reported once even though the first attempt was also the last.
  EXPECT_EQ(capture.find(std::string(utils::kRetryFailedMessage)).size(), 1u);
}

TEST_F(BillingTest, TwoTransientFailuresThenSuccessRetryAt200And400MsAndAddTotalsOnce) {
  add_priced_charge_point("CP1");
  const auto id = stopped_transaction("CP1", 1000, 2500);
  // Two failures use up all but the last of the three attempts, so the success comes at the limit.
  provider_->flaky_billing().failures = 2;
  log::Capture capture(log::Level::info, "kovalta_radu::shared::utills::retry");

  auto r = await(bill_transaction_with_retry(provider_, id, timers_));
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->total_cost, 225);
  // The wait doubles from 200 to 400 ms, and none follows the success.
  EXPECT_EQ(timers_.sleeps(), (std::vector<test::ManualTimerSource::duration>{200ms, 400ms}));
  const std::string error = "\"Validation: Database error: disk I/O error\"";
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"WARN kovalta_radu::shared::utills::retry: Transient failure, retrying… "
                                      "operation=calculate_transaction_billing attempt=1 max_attempts=3 error=" +
                                          error + " retry_in_ms=200",
                                      "WARN kovalta_radu::shared::utills::retry: Transient failure, retrying… "
                                      "operation=calculate_transaction_billing attempt=2 max_attempts=3 error=" +
                                          error + " retry_in_ms=400",
                                      "INFO kovalta_radu::shared::utills::retry: Succeeded after retry "
                                      "operation=calculate_transaction_billing attempt=3"}));
  // A count of 1 shows that the two failed attempts left nothing in the totals.
  EXPECT_EQ(totals("CP1"), "1500/225/1/1500/225");
  EXPECT_EQ(billing_columns(id), "225/225/UZS/Calculated");
}

TEST_F(BillingTest, PersistentDatabaseFailureGivesUpAfterThreeAttempts) {
  add_priced_charge_point("CP1");
  const auto id = stopped_transaction("CP1", 1000, 2500);
  // Five failures outlast the three attempts, so no attempt can succeed.
  provider_->flaky_billing().failures = 5;
  log::Capture capture(log::Level::warn, "kovalta_radu::shared::utills::retry");

  auto r = await(bill_transaction_with_retry(provider_, id, timers_));
  db::testing::expect_db_error(r);
  // Three attempts have two waits between them; after the last one the call returns at once.
  EXPECT_EQ(timers_.sleeps().size(), 2u);
  auto failed = capture.find(std::string(utils::kRetryFailedMessage));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].field("attempt"), "3");
  EXPECT_EQ(totals("CP1"), "0/0/0/0/0");
}

// The station's own report after a provisional close (remote stop) is billed anew in one
// write, after the provisional billing has let go of the transaction; a repeat changes
// nothing.
TEST_F(BillingTest, RestatedStopIsBilledAgainOnceTheProvisionalBillIsDone) {
  add_priced_charge_point("CP1", 1000);
  auto tx = await(service_->start_transaction("CP1", 1, "TAG1", 1000));
  ASSERT_TRUE(tx);
  const std::int32_t id = tx->id;
  // Closed through the repository so that kProvisionalStopReason is the stored reason. That is the
  // state a later report may replace.
  ASSERT_TRUE(
      await(provider_->transactions()->stop("CP1", id, 1800, clock_->now(), std::string(kProvisionalStopReason))));
  auto provisional = await(bill_stopped_transaction(provider_, service_->billing_claims(), "CP1", id, true, timers_));
  ASSERT_EQ(provisional.status, BillOnceStatus::Billed);
  // From 1000 to 1800 is 800 Wh, which at 1000 per kWh costs 800.
  EXPECT_EQ(totals("CP1"), "800/800/1/800/800");
  // The report arrives half an hour later: its stop time is this moment of the server's clock.
  clock_->advance(std::chrono::minutes(30));
  const auto reported = clock_->now();

  // While another caller bills the transaction, the report waits, and gives up after 5 s.
  EXPECT_TRUE(service_->billing_claims().try_claim(id));
  auto busy = await(service_->stop_transaction("CP1", id, 3500, std::string("Remote"), timers_));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), domain::ApiError::conflict(std::string(kBillingInProgressText)));
  // Each poll of the claim is one recorded sleep, so this count means the wait ran to its limit.
  EXPECT_EQ(timers_.sleeps().size(), static_cast<std::size_t>(kRestateClaimPolls));
  EXPECT_EQ(billing_columns(id), "800/800/UZS/Calculated");
  EXPECT_EQ(totals("CP1"), "800/800/1/800/800");
  // The claim was taken with a bare try_claim, so it has to be given back by hand; otherwise the
  // next stop would run into the same conflict.
  service_->billing_claims().release(id);

  auto restated = await(service_->stop_transaction("CP1", id, 3500, std::string("Remote"), timers_));
  ASSERT_TRUE(restated) << restated.error().to_string();
  // A stop was stored before, yet replacing a provisional one is not reported as already stopped.
  EXPECT_FALSE(restated->already_stopped);
  EXPECT_EQ(restated->transaction.meter_stop, 3500);
  EXPECT_EQ(restated->transaction.stopped_at, reported);
  ASSERT_TRUE(restated->rebilled);
  ASSERT_EQ(restated->rebilled->status, BillOnceStatus::Billed);
  EXPECT_EQ(restated->rebilled->bill->total_cost, 2500);
  EXPECT_EQ(restated->rebilled->bill->energy_wh, 2500);
  EXPECT_EQ(billing_columns(id), "2500/2500/UZS/Calculated");
  // The new bill replaces the old one: 3500 - 1000 = 2500 Wh, so the sums rise by 1700 and the
  // count stays 1. Adding it on top would give 3300 and a count of 2.
  EXPECT_EQ(totals("CP1"), "2500/2500/1/2500/2500");
  EXPECT_FALSE(service_->billing_claims().claimed(id));

  // A meter value of 9000 would cost 8000 if it were accepted, so the unchanged 2500 shows that it
  // was ignored.
  auto repeat = await(service_->stop_transaction("CP1", id, 9000, std::string("Remote"), timers_));
  ASSERT_TRUE(repeat);
  EXPECT_TRUE(repeat->already_stopped);
  EXPECT_FALSE(repeat->rebilled);
  EXPECT_EQ(billing_columns(id), "2500/2500/UZS/Calculated");
  EXPECT_EQ(totals("CP1"), "2500/2500/1/2500/2500");
}

// A stop that ended the transaction itself meets the claim of another caller (a central
// system's stop whose close lost to it, or one that billed it): it waits for the claim and
// then bills only a bill still Pending. So does a stop that found the transaction stopped
// (a copy sent again while the first is billed): it is answered once the holder's outcome
// is known, and bills only when the holder's bill was cut off.
TEST_F(BillingTest, AStopWaitsForAClaimHeldElsewhereAndBillsOnlyAPendingBill) {
  add_priced_charge_point("CP1", 1000);
  struct Case {
    const char* name;
    bool holder_bills;  // the holder billed the transaction before it let go
    bool stopped_now;
    BillOnceStatus expected;
    int waits;
    const char* columns;
  };
  // The columns are the same in each case and cannot tell who billed. The status does: Billed when
  // the call under test wrote the bill, Skipped when the holder already had.
  const Case cases[] = {
      {"holder let go unbilled", false, true, BillOnceStatus::Billed, 1, "800/800/UZS/Calculated"},
      {"holder billed it", true, true, BillOnceStatus::Skipped, 1, "800/800/UZS/Calculated"},
      {"found stopped, holder let go unbilled", false, false, BillOnceStatus::Billed, 1, "800/800/UZS/Calculated"},
      {"found stopped, holder billed it", true, false, BillOnceStatus::Skipped, 1, "800/800/UZS/Calculated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tx = await(service_->start_transaction("CP1", 1, "TAG1", 1000));
    ASSERT_TRUE(tx);
    const std::int32_t id = tx->id;
    ASSERT_TRUE(await(provider_->transactions()->stop("CP1", id, 1800, clock_->now(), std::string("Local"))));
    auto held = BillingClaim::try_take(service_->billing_claims(), id);
    ASSERT_TRUE(held);
    if (c.holder_bills) {
      // Billing directly does not ask for the claim, so it can run while the claim is held here.
      ASSERT_TRUE(await(bill_transaction_with_retry(provider_, id, timers_)));
    }
    // The claim is let go during the wait, so the waiter has to try again after it wakes and then
    // look at the bill afresh.
    test::ActingTimerSource meanwhile([&] { held.reset(); });
    auto outcome =
        await(bill_stopped_transaction(provider_, service_->billing_claims(), "CP1", id, c.stopped_now, meanwhile));
    EXPECT_EQ(outcome.status, c.expected);
    EXPECT_EQ(meanwhile.waits(), c.waits);
    EXPECT_EQ(billing_columns(id), c.columns);
    // Normally the timer's action has already emptied this. If the call returned without waiting,
    // the reset drops the test's own claim, so the check below sees only one left behind by the
    // call.
    held.reset();
    EXPECT_FALSE(service_->billing_claims().claimed(id));
  }
}

}  // namespace
}  // namespace radu::application::charging::services::testing
