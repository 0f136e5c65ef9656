/*
 * Force-stops running transactions and checks the stored row, the connector, the log and the
 * published events. Each test starts a transaction through the service with running(), which also
 * discards the events of the start, then calls stop() and reads what it published with events().
 * Force stop takes its claim from the same billing claims as the service, so a test can hold a
 * claim and see it wait. The timer source is a parameter of stop(), which lets a test act during
 * that wait.
 */
#include "application/transactions/force_stop.hpp"

#include "application/charging/services/service_fixture.hpp"
#include "support/acting_timer.hpp"

namespace radu::application::transactions {
namespace {

using charging::services::testing::ServiceTest;
namespace ev = domain::events;

// Matches by prefix, so a message counts even when more text follows the part given.
std::size_t count(const log::Capture& capture, const std::string& message) {
  std::size_t n = 0;
  for (const auto& m : capture.messages()) n += m.starts_with(message) ? 1 : 0;
  return n;
}

class ForceStopTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    bus_ = events::EventBus::create();
    sub_.emplace(bus_->subscribe());
  }
  void TearDown() override {
    sub_.reset();
    ServiceTest::TearDown();
  }
  std::expected<domain::Transaction, ForceStopRefusal> stop(std::int32_t id) { return stop(id, timers_); }
  std::expected<domain::Transaction, ForceStopRefusal> stop(std::int32_t id, async::TimerSource& timers) {
    // The claims must be those of service_: exclusion between force stop and other billing works
    // only when both use one set.
    return await(force_stop_transaction(provider_, bus_, service_->billing_claims(), *clock_, timers, id));
  }
  // Every event published since the last call (up to a marker).
  std::vector<ev::Event> events() {
    bus_->publish(ev::HeartbeatReceived{"marker", clock_->now()});
    std::vector<ev::Event> out;
    auto drain = [&]() -> boost::asio::awaitable<void> {
      while (auto e = co_await sub_->recv()) {
        // Ends at the marker's own charge point id, not at any heartbeat, so a real heartbeat
        // would still be returned as an event.
        if (const auto* hb = std::get_if<ev::HeartbeatReceived>(&e->event.value);
            hb && hb->charge_point_id == "marker") {
          break;
        }
        out.push_back(e->event);
      }
    };
    await(drain());
    return out;
  }
  // Starts a transaction on connector 1 and, when last_meter is given, stores it as the latest
  // reading. The events so far are dropped at the end, so a later events() call shows what the
  // stop published.
  std::int32_t running(const std::string& cp, std::int32_t meter_start, std::optional<std::int32_t> last_meter) {
    auto tx = await(service_->start_transaction(cp, 1, "TAG1", meter_start));
    EXPECT_TRUE(tx) << tx.error().to_string();
    if (last_meter) {
      EXPECT_TRUE(await(provider_->transactions()->update_meter_data(cp, tx->id, last_meter, 7200.0, 55)));
    }
    (void)events();
    return tx->id;
  }

  std::shared_ptr<events::EventBus> bus_;
  std::optional<events::EventSubscriber> sub_;
};

TEST_F(ForceStopTest, ClosesAtTheLastMeterValueAndBillsThatEnergy) {
  add_priced_charge_point("CP1", 150);
  // Set to Charging first, so that "Available" further down proves the stop freed the connector.
  ASSERT_TRUE(await(provider_->charge_points()->set_connector_status("CP1", 1, domain::ConnectorStatus::Charging)));
  const std::int32_t id = running("CP1", 1000, 13'500);
  // Ten minutes pass so that stopped_at can be told from the start time. The bill stays equal to
  // the energy cost, so this tariff charges nothing for the time.
  clock_->advance(std::chrono::seconds(600));
  log::Capture capture;
  auto r = stop(id);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, domain::TransactionStatus::Completed);
  EXPECT_EQ(r->meter_stop, 13'500);
  EXPECT_EQ(r->stop_reason, "ForceStop");
  EXPECT_EQ(r->stopped_at, clock_->now());
  // The energy is 13,500 - 1000 = 12,500 Wh, and 12.5 kWh at 150 is 1875, logged as 18.75 UZS. The
  // stored values stay in Wh and minor units, while the events use kWh and whole currency.
  EXPECT_EQ(value("SELECT status || '/' || meter_stop || '/' || energy_consumed || '/' || total_cost || '/' || "
                  "billing_status FROM transactions WHERE id = " +
                  std::to_string(id)),
            "Completed/13500/12500/1875/Calculated");
  EXPECT_EQ(value("SELECT status || '/' || total_energy_wh FROM connectors WHERE connector_id = 1"), "Available/12500");
  EXPECT_EQ(count(capture, "Transaction " + std::to_string(id) + " force-stopped (CP: CP1, Connector: 1)"), 1u);
  EXPECT_EQ(count(capture, "Billing calculated for force-stopped transaction " + std::to_string(id) + ": 18.75 UZS"),
            1u);

  // The order is part of the check: the bill, then the stop, then the freed connector.
  auto published = events();
  ASSERT_EQ(published.size(), 3u);
  const auto& billed = std::get<ev::TransactionBilled>(published[0].value);
  EXPECT_DOUBLE_EQ(billed.energy_kwh, 12.5);
  EXPECT_DOUBLE_EQ(billed.total_cost, 18.75);
  EXPECT_EQ(billed.price_per_kwh, 1.5);
  const auto& stopped = std::get<ev::TransactionStopped>(published[1].value);
  EXPECT_EQ(stopped.meter_stop, 13'500);
  EXPECT_DOUBLE_EQ(stopped.energy_consumed_kwh, 12.5);
  EXPECT_EQ(stopped.reason.value_or(""), "ForceStop");
  EXPECT_EQ(stopped.id_tag.value_or(""), "TAG1");
  const auto& freed = std::get<ev::ConnectorStatusChanged>(published[2].value);
  EXPECT_EQ(freed.status, "Available");
  EXPECT_EQ(freed.info.value_or(""), "Force-stopped transaction");

  // A second force stop is refused and publishes nothing.
  auto again = stop(id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ForceStopRefusal::Kind::Conflict);
  EXPECT_EQ(again.error().text, "Transaction " + std::to_string(id) + " already stopped (Completed)");
  EXPECT_TRUE(events().empty());
}

TEST_F(ForceStopTest, ALargeBillIsLoggedWithoutExponent) {
  add_priced_charge_point("CP1", 10'000'000);  // 100000 UZS per kWh
  // 1 kWh at 10,000,000 minor units is a total of 100,000.00. Shortest-form formatting of that
  // double gives 1e+05, which is what the log line must not show.
  const std::int32_t id = running("CP1", 0, 1000);
  log::Capture capture;
  ASSERT_TRUE(stop(id));
  EXPECT_EQ(count(capture, "Billing calculated for force-stopped transaction " + std::to_string(id) + ": 100000 UZS"),
            1u)
      << ::testing::PrintToString(capture.messages());
}

TEST_F(ForceStopTest, WithoutMeterDataClosesAtTheMeterStart) {
  add_priced_charge_point("CP1", 150);
  // With no reading stored, the start value of 4000 is the one known meter value. Closing there
  // gives 0 Wh and a zero bill instead of a guess at the energy used.
  const std::int32_t id = running("CP1", 4000, std::nullopt);
  auto r = stop(id);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->meter_stop, 4000);
  EXPECT_EQ(value("SELECT energy_consumed || '/' || total_cost FROM transactions WHERE id = " + std::to_string(id)),
            "0/0");
}

TEST_F(ForceStopTest, RefusalsAndFailuresThatLeaveTheTransaction) {
  add_priced_charge_point("CP1", 150);
  auto missing = stop(-4);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ForceStopRefusal::Kind::NotFound);
  EXPECT_EQ(missing.error().text, "Transaction -4 not found");

  const std::int32_t failed = running("CP1", 0, std::nullopt);
  // The status is set directly in the table to get a transaction that ended other than by
  // completing. It is refused too, and the text names the actual status.
  exec("UPDATE transactions SET status = 'Failed' WHERE id = " + std::to_string(failed));
  auto conflict = stop(failed);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().text, "Transaction " + std::to_string(failed) + " already stopped (Failed)");
}

TEST_F(ForceStopTest, BillingThatFailsStillStopsWithZeroTotal) {
  // A transaction whose charge point is not stored: billing finds no charge point (not
  // retried), the connector step is skipped without a word.
  exec("PRAGMA foreign_keys = OFF");
  exec(
      "INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, status) "
      "VALUES (9, 'GONE', 2, 'TAG', 100, '2024-03-01T10:00:00+00:00', 'Active')");
  (void)events();
  log::Capture capture;
  auto r = stop(9);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(count(capture, "Billing failed for force-stopped transaction 9: Not found: ChargePoint with id=GONE"), 1u);
  EXPECT_EQ(count(capture, "Failed to update connector"), 0u);
  auto published = events();
  // One event alone: no billed event, because billing failed, and no connector event, because
  // there was no connector to free. The stop is still announced, so listeners learn that the
  // session ended.
  ASSERT_EQ(published.size(), 1u);
  const auto& stopped = std::get<ev::TransactionStopped>(published[0].value);
  EXPECT_EQ(stopped.total_cost, 0);
  EXPECT_EQ(stopped.currency, "UZS");
  EXPECT_TRUE(timers_.sleeps().empty());  // not a database failure: no retry
}

// Force stop takes the transaction's billing claim before its close. While another caller
// holds it, force stop waits: a holder that lets go without a close leaves the stop to
// it; one whose stop (the station's) closed the row meanwhile wins, and force stop
// neither bills nor announces anything.
TEST_F(ForceStopTest, WaitsForTheBillingClaimAndBillsOnlyWhatItClosed) {
  add_priced_charge_point("CP1", 150);
  // The round in which the holder lets go runs first; its force stop closes the transaction and
  // frees connector 1 for the second round's start.
  for (const bool station_stops : {false, true}) {
    SCOPED_TRACE(station_stops ? "the station's stop closed it meanwhile" : "the holder let go");
    const std::int32_t id = running("CP1", 1000, 3000);
    const std::string tx = std::to_string(id);
    // The test plays the other caller by holding the claim before force stop asks for it.
    auto held = charging::services::BillingClaim::try_take(service_->billing_claims(), id);
    ASSERT_TRUE(held);
    // The callback runs when force stop waits on its timer, so the other caller acts at a known
    // moment without threads. The row is closed before the claim is released, as the close has to
    // be visible by the time force stop gets its turn.
    test::ActingTimerSource meanwhile([&] {
      if (station_stops) {
        exec(
            "UPDATE transactions SET status = 'Completed', stop_reason = 'Local', meter_stop = 2000, "
            "stopped_at = '2024-03-01T10:00:00+00:00' WHERE id = " +
            tx);
      }
      held.reset();
    });
    auto r = stop(id, meanwhile);
    EXPECT_EQ(meanwhile.waits(), 1);
    // Whether it billed or was refused, force stop gives the claim back; a claim left behind would
    // block later billing of this transaction.
    EXPECT_FALSE(service_->billing_claims().claimed(id));
    const auto published = events();
    if (station_stops) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, ForceStopRefusal::Kind::Conflict);
      EXPECT_EQ(r.error().text, "Transaction " + tx + " already stopped (Completed)");
      // The other stop's reason stays, and Pending shows that force stop left the billing alone.
      EXPECT_EQ(value("SELECT stop_reason || '/' || billing_status FROM transactions WHERE id = " + tx),
                "Local/Pending");
      EXPECT_TRUE(published.empty());
    } else {
      ASSERT_TRUE(r) << r.error().text;
      // Closed at the last reading: 3000 - 1000 = 2000 Wh, and 2 kWh at 150 is 300.
      EXPECT_EQ(
          value("SELECT stop_reason || '/' || total_cost || '/' || billing_status FROM transactions WHERE id = " + tx),
          "ForceStop/300/Calculated");
      ASSERT_EQ(published.size(), 3u);
      EXPECT_TRUE(std::holds_alternative<ev::TransactionBilled>(published[0].value));
      EXPECT_TRUE(std::holds_alternative<ev::TransactionStopped>(published[1].value));
    }
  }
}

}  // namespace
}  // namespace radu::application::transactions
