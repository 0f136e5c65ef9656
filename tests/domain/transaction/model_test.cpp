/*
 * Checks how texts are read into the transaction enums, with a default or with no value for an
 * unknown text, and what a newly created transaction holds.
 */
#include "domain/transaction/model.hpp"

#include <gtest/gtest.h>

namespace radu::domain {
namespace {

TEST(TransactionTexts, ReadingRules) {
  EXPECT_EQ(transaction_status_from_text("Active"), TransactionStatus::Active);
  EXPECT_EQ(transaction_status_from_text("Completed"), TransactionStatus::Completed);
  // Matching is case-sensitive and an unknown text falls back to Failed, so "active" does not
  // count as a running transaction.
  for (std::string_view t : {"Failed", "", "active", "Stopped"}) {
    EXPECT_EQ(transaction_status_from_text(t), TransactionStatus::Failed) << t;
  }
  EXPECT_EQ(billing_status_from_text("Paid"), BillingStatus::Paid);
  EXPECT_EQ(billing_status_from_text("Calculated"), BillingStatus::Calculated);
  // The fallback here is Pending, so "paid" in lower case does not count as Paid.
  for (std::string_view t : {"Pending", "paid", "", "x"}) {
    EXPECT_EQ(billing_status_from_text(t), BillingStatus::Pending) << t;
  }
  EXPECT_EQ(charge_limit_kind_from_stored("soc"), ChargeLimitKind::Soc);
  EXPECT_EQ(charge_limit_kind_from_stored("amount"), ChargeLimitKind::Amount);
  // Limit kinds are stored in lower case and have no default: "Energy" gives no value.
  EXPECT_EQ(charge_limit_kind_from_stored("Energy"), std::nullopt);
  EXPECT_EQ(charge_limit_kind_from_stored(""), std::nullopt);
  EXPECT_EQ(to_text(TransactionStatus::Completed), "Completed");
  EXPECT_EQ(stored_name(ChargeLimitKind::Energy), "energy");
}

TEST(TransactionRecord, NewTransactionIsActiveWithNothingElse) {
  time::ManualClock clock;
  const Transaction t = Transaction::create(7, "CP1", 2, "TAG", 1000, clock);
  EXPECT_EQ(t.id, 7);
  EXPECT_EQ(t.charge_point_id, "CP1");
  EXPECT_EQ(t.connector_id, 2);
  EXPECT_EQ(t.id_tag, "TAG");
  EXPECT_EQ(t.meter_start, 1000);
  // Nothing advances the clock after create, so reading it again gives the start time.
  EXPECT_EQ(t.started_at, clock.now());
  EXPECT_EQ(t.status, TransactionStatus::Active);
  // One optional that is set makes the whole expression true, so this covers all ten.
  EXPECT_FALSE(t.meter_stop || t.stopped_at || t.stop_reason || t.last_meter_value || t.current_power_w ||
               t.current_soc || t.last_meter_update || t.limit_type || t.limit_value || t.external_order_id);
}

}  // namespace
}  // namespace radu::domain
