/*
 * Checks how a finished session and its bill become events and log lines. The plain tests convert
 * figures from minor units, watt-hours and seconds and compare whole events built from a_bill()
 * and a_session(). BillAndAnnounceTest then passes ready-made billing outcomes to
 * bill_and_announce() and reads the results from a log capture and a bus subscriber. That
 * subscriber must exist before the call, and published() empties it by sending a marker event
 * behind the real ones.
 */
#include "application/transactions/finished_session.hpp"

#include "application/charging/services/service_fixture.hpp"

namespace radu::application::transactions {
namespace {

using charging::services::BillingResult;
using charging::services::BillOnceOutcome;
using charging::services::BillOnceStatus;
namespace ev = domain::events;

const time::UtcDateTime kAt = time::UtcDateTime::from_unix(1'714'557'690);

// 12.345 kWh over 90 minutes at 150 per kWh, with a time cost and a session fee.
BillingResult a_bill() {
  // Amounts are in hundredths of the currency. The energy cost is 12.345 * 150 = 1851.75 cut to
  // 1851, and the total is 1851 + 25 + 300 = 2176. The figures differ from each other, so a
  // mixed-up field shows in the events.
  BillingResult b;
  b.transaction_id = 7;
  b.currency = "USD";
  b.duration_seconds = 5400;
  b.energy_wh = 12'345;
  b.price_per_kwh = 150;
  b.energy_cost = 1851;
  b.time_cost = 25;
  b.session_fee = 300;
  b.total_cost = 2176;
  return b;
}

// delivered_wh is left unset, which makes this a station's stop. The meter reading of 13,345
// differs from the bill's 12,345 Wh, so using one for the other would show.
FinishedSession a_session() {
  return FinishedSession{.charge_point_id = "CP1",
                         .transaction_id = 7,
                         .id_tag = "TAG",
                         .meter_stop = 13'345,
                         .reason = "Remote",
                         .external_order_id = "ORD-1",
                         .timestamp = kAt};
}

TEST(FinishedSessionEvents, ConversionsFromTheBillsFigures) {
  struct Case {
    double got, want;
  };
  // Compared for exact equality, so each conversion must give the very double that the literal
  // stands for. A nearly equal result, such as rounding error from multiplying by 0.01, would
  // fail.
  const Case cases[] = {
      {major_from_minor(1875), 18.75}, {major_from_minor(0), 0.0},
      {major_from_minor(-5), -0.05},   {major_from_minor(2147483647), 21474836.47},
      {kwh_from_wh(12'345), 12.345},   {kwh_from_wh(1), 0.001},
      {minutes_from_seconds(90), 1.5}, {minutes_from_seconds(3600), 60.0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// Every member of both events of one finished session, as a station's stop (energy from
// the bill) and as an operator's (energy measured by the stop itself), billed and not.
TEST(FinishedSessionEvents, OneSessionsEventsMemberByMember) {
  const BillingResult bill = a_bill();
  FinishedSession station = a_session();
  // Worked from the bill: 12,345 Wh is 12.345 kWh, 5400 s is 90 minutes, the costs 1851, 25, 300
  // and 2176 become 18.51, 0.25, 3.0 and 21.76, and the price 150 becomes 1.5.
  EXPECT_EQ(billed_event(station, bill, kAt),
            (ev::TransactionBilled{"CP1", 7, 12.345, 90.0, 18.51, 0.25, 3.0, 21.76, "USD", kAt, 1.5}));
  EXPECT_EQ(stopped_event(station, &bill, kAt),
            (ev::TransactionStopped{"CP1", 7, std::optional<std::string>("TAG"), 13'345, 12.345, 21.76, "USD",
                                    std::optional<std::string>("Remote"), kAt, "ORD-1"}));
  // Without a bill there is no energy figure, total or currency to copy, so the event carries
  // zeros and "UZS", though the bill above was in USD.
  EXPECT_EQ(stopped_event(station, nullptr, kAt),
            (ev::TransactionStopped{"CP1", 7, std::optional<std::string>("TAG"), 13'345, 0.0, 0.0, "UZS",
                                    std::optional<std::string>("Remote"), kAt, "ORD-1"}));

  FinishedSession operator_stop = a_session();
  // An energy measured by the stop takes precedence over the bill's: 12.0 instead of 12.345 in the
  // billed event. It also survives when there is no bill, where a station's stop reports 0.0.
  operator_stop.delivered_wh = 12'000;
  operator_stop.id_tag.reset();
  operator_stop.external_order_id.reset();
  EXPECT_EQ(billed_event(operator_stop, bill, kAt).energy_kwh, 12.0);
  EXPECT_EQ(stopped_event(operator_stop, nullptr, kAt),
            (ev::TransactionStopped{"CP1", 7, std::nullopt, 13'345, 12.0, 0.0, "UZS",
                                    std::optional<std::string>("Remote"), kAt, std::nullopt}));
}

// Adds an event bus to the service fixture, with one subscriber that is in place before the test
// body runs and so sees what the body publishes.
class BillAndAnnounceTest : public charging::services::testing::ServiceTest {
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
  // made_by_stop() wraps an outcome that is already known, so a test picks the billing result
  // directly and no stored transaction has to be billed.
  BillOnceStatus announce(BillOnceOutcome outcome, FinishedSession session, BillingLines lines) {
    return await(bill_and_announce(provider_, *bus_, timers_, StopBilling::made_by_stop(std::move(outcome)),
                                   std::move(session), std::move(lines)));
  }
  // The types of the events published since the last call.
  std::vector<std::string> published() {
    // recv() waits for the next event, so draining needs a known end: events arrive in order, and
    // the marker comes after those already published. Any heartbeat ends the loop, so a test that
    // publishes one itself cannot use this helper.
    bus_->publish(ev::HeartbeatReceived{"marker", clock_->now()});
    std::vector<std::string> out;
    auto drain = [&]() -> boost::asio::awaitable<void> {
      while (auto e = co_await sub_->recv()) {
        if (std::holds_alternative<ev::HeartbeatReceived>(e->event.value)) break;
        out.emplace_back(e->event.event_type());
      }
    };
    await(drain());
    return out;
  }

  std::shared_ptr<events::EventBus> bus_;
  std::optional<events::EventSubscriber> sub_;
};

// What each billing outcome logs, in either form of the lines, and publishes.
TEST_F(BillAndAnnounceTest, EachOutcomeLogsInTheCallersLinesAndPublishes) {
  const auto fields = BillingLines::fields("t", "billed", "failed");
  const auto sentence = BillingLines::sentence("t", "[CP1] Billed ", "[CP1] Not billed ");
  const BillOnceOutcome billed{BillOnceStatus::Billed, a_bill(), std::nullopt};
  const BillOnceOutcome failed{BillOnceStatus::Failed, std::nullopt,
                               domain::ApiError::not_found("ChargePoint", "id", "CP1")};

  log::Capture capture(log::Level::trace, "t");
  EXPECT_EQ(announce(billed, a_session(), fields), BillOnceStatus::Billed);
  EXPECT_EQ(announce(billed, a_session(), sentence), BillOnceStatus::Billed);
  EXPECT_EQ(announce(failed, a_session(), fields), BillOnceStatus::Failed);
  EXPECT_EQ(announce(failed, a_session(), sentence), BillOnceStatus::Failed);
  // A default outcome counts as skipped. It adds neither a line nor an event to the expectations
  // below.
  EXPECT_EQ(announce(BillOnceOutcome{}, a_session(), fields), BillOnceStatus::Skipped);
  // Four lines for five calls. The forms differ in level as well as wording: a failure is an ERROR
  // with fields but a WARN as a sentence.
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "INFO t: billed charge_point_id=CP1 transaction_id=7 total_cost=21.76 currency=USD energy_kwh=12.345",
                "INFO t: [CP1] Billed 7: 21.76 USD",
                R"(ERROR t: failed charge_point_id=CP1 transaction_id=7 error="Not found: ChargePoint with id=CP1")",
                "WARN t: [CP1] Not billed 7: Not found: ChargePoint with id=CP1"}));
  // Each billed call gives a billed event followed by a stopped one, and each failed call just the
  // stopped one: 2 * 2 + 2 * 1 = 6.
  EXPECT_EQ(published(),
            (std::vector<std::string>{"transaction_billed", "transaction_stopped", "transaction_billed",
                                      "transaction_stopped", "transaction_stopped", "transaction_stopped"}));

  // Without a time of its own, each event takes the clock's time as it is published.
  FinishedSession timed = a_session();
  // a_session() has already set the timestamp to kAt, yet the stamps expected below are the
  // clock's: a session with a clock set uses it in place of its timestamp.
  timed.clock = clock_.get();
  auto sub = bus_->subscribe();
  (void)announce(billed, timed, fields);
  std::vector<time::UtcDateTime> stamps;
  auto drain = [&]() -> boost::asio::awaitable<void> {
    // One billed call publishes two events, so reading exactly two needs no marker.
    for (int i = 0; i < 2; ++i) {
      auto e = co_await sub.recv();
      if (auto* b = std::get_if<ev::TransactionBilled>(&e->event.value)) stamps.push_back(b->timestamp);
      if (auto* s = std::get_if<ev::TransactionStopped>(&e->event.value)) stamps.push_back(s->timestamp);
    }
  };
  await(drain());
  EXPECT_EQ(stamps, (std::vector<time::UtcDateTime>{clock_->now(), clock_->now()}));
}

}  // namespace
}  // namespace radu::application::transactions
