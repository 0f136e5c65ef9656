// A stop that was stored but never billed (the server died between the two) is billed
// when the charge point sends the stop again, in both protocol versions; a stop that was
// billed, or whose billing failed for good, is not billed (or announced) twice.
#include <gtest/gtest.h>

#include "application/charging/handlers/ocpp_v16/handler.hpp"
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "application/charging/services/service_fixture.hpp"  // tests/ include root
#include "shared/metrics/metrics.hpp"

namespace radu::application::charging::handlers {
namespace {

using services::testing::ServiceTest;

class RepeatedStopTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    bus_ = application::events::EventBus::create();
    sub_.emplace(bus_->subscribe());
  }
  void TearDown() override {
    sub_.reset();
    ServiceTest::TearDown();
  }
  template <class Handler>
  std::string call(Handler& handler, const std::string& action, const std::string& payload) {
    return await(handler.handle_message("[2,\"m1\",\"" + action + "\"," + payload + "]")).value_or("<none>");
  }
  // The types of the events published since the last call: a marker event is published
  // and everything up to it is read.
  std::vector<std::string> event_types() {
    bus_->publish(domain::events::HeartbeatReceived{"marker", clock_->now()});
    std::vector<std::string> out;
    auto drain = [&]() -> boost::asio::awaitable<void> {
      while (auto e = co_await sub_->recv()) {
        if (const auto* hb = std::get_if<domain::events::HeartbeatReceived>(&e->event.value);
            hb && hb->charge_point_id == "marker") {
          break;
        }
        out.emplace_back(e->event.event_type());
      }
    };
    await(drain());
    return out;
  }
  // The state the server leaves behind when it dies after storing the stop.
  void stop_without_bill(const std::string& cp, std::int32_t id, std::int32_t meter_stop) {
    auto stopped = await(service_->stop_transaction(cp, id, meter_stop, std::nullopt));
    ASSERT_TRUE(stopped) << stopped.error().to_string();
    ASSERT_EQ(value("SELECT COALESCE(total_cost, 'none') FROM transactions WHERE id = " + std::to_string(id)), "none");
  }

  std::shared_ptr<core::HandlerContext> v16_context(const std::string& cp) {
    auto ctx = std::make_shared<core::HandlerContext>();
    ctx->charge_point_id = cp;
    ctx->service = service_;
    ctx->repositories = provider_;
    ctx->events = bus_;
    ctx->timers = &timers_;
    return ctx;
  }
  std::shared_ptr<core::HandlerContext> v201_context(const std::string& cp) {
    auto ctx = std::make_shared<core::HandlerContext>();
    ctx->charge_point_id = cp;
    ctx->service = service_;
    ctx->repositories = provider_;
    ctx->events = bus_;
    ctx->reports = services::DeviceReportStore::create(*clock_);
    ctx->timers = &timers_;
    return ctx;
  }
  static double stopped_count() { return metrics::counter("ocpp_transactions_total", {{"status", "stopped"}}).Value(); }

  std::shared_ptr<application::events::EventBus> bus_;
  std::optional<application::events::EventSubscriber> sub_;
};

TEST_F(RepeatedStopTest, StopSentAgainBillsAStoredStopThatHasNoBill) {
  add_priced_charge_point("CP1", 150);
  ocpp_v16::OcppV16Handler handler(v16_context("CP1"));
  ASSERT_EQ(call(handler, "StartTransaction",
                 R"({"connectorId":1,"idTag":"T","meterStart":1000,"timestamp":"2024-05-01T10:00:00Z"})"),
            R"([3,"m1",{"idTagInfo":{"status":"Accepted"},"transactionId":1}])");
  stop_without_bill("CP1", 1, 3000);
  (void)event_types();

  const std::string stop = R"({"transactionId":1,"meterStop":3000,"timestamp":"2024-05-01T10:01:30Z"})";
  EXPECT_EQ(call(handler, "StopTransaction", stop), R"([3,"m1",{"idTagInfo":{"status":"Accepted"}}])");
  EXPECT_EQ(value("SELECT total_cost || '/' || billing_status FROM transactions WHERE id = 1"), "300/Calculated");
  EXPECT_EQ(event_types(), (std::vector<std::string>{"transaction_billed", "transaction_stopped"}));
  // Once billed, a further repeat changes nothing.
  EXPECT_EQ(call(handler, "StopTransaction", stop), R"([3,"m1",{"idTagInfo":{"status":"Accepted"}}])");
  EXPECT_EQ(value("SELECT total_amount || '/' || total_transaction_count FROM connectors WHERE connector_id = 1"),
            "300/1");
  EXPECT_TRUE(event_types().empty());
}

TEST_F(RepeatedStopTest, EndedEventSentAgainBillsAStoredStopThatHasNoBill) {
  add_priced_charge_point("CP201", 150);
  ocpp_v201::OcppV201Handler handler(v201_context("CP201"));
  const auto event = [](const std::string& type, int seq, const std::string& wh) {
    return R"({"eventType":")" + type +
           R"(","timestamp":"2024-03-01T10:00:00Z","triggerReason":"Authorized","seqNo":)" + std::to_string(seq) +
           R"(,"transactionInfo":{"transactionId":"st-K"},"evse":{"id":1,"connectorId":1},)" +
           R"("meterValue":[{"timestamp":"2024-03-01T10:00:00Z","sampledValue":[{"value":)" + wh + "}]}]}";
  };
  ASSERT_EQ(call(handler, "TransactionEvent", event("Started", 0, "1000")),
            R"([3,"m1",{"idTokenInfo":{"status":"Accepted"}}])");
  stop_without_bill("CP201", 1, 5000);
  (void)event_types();

  EXPECT_EQ(call(handler, "TransactionEvent", event("Ended", 1, "5000")), R"([3,"m1",{}])");
  EXPECT_EQ(value("SELECT meter_stop || '/' || total_cost || '/' || billing_status FROM transactions WHERE id = 1"),
            "5000/600/Calculated");
  EXPECT_EQ(event_types(), (std::vector<std::string>{"transaction_billed", "transaction_stopped"}));
  EXPECT_EQ(call(handler, "TransactionEvent", event("Ended", 2, "5000")), R"([3,"m1",{}])");
  EXPECT_EQ(value("SELECT total_amount || '/' || total_transaction_count FROM connectors WHERE connector_id = 1"),
            "600/1");
  EXPECT_TRUE(event_types().empty());
}

// Billing that fails for good (here: the transaction's connector is not on its charge
// point) is recorded as Failed; the stop sent again bills nothing, publishes nothing and
// counts nothing.
TEST_F(RepeatedStopTest, StopSentAgainAfterAFailedBillingChangesNothing) {
  add_priced_charge_point("CP1", 150);
  ocpp_v16::OcppV16Handler handler(v16_context("CP1"));
  ASSERT_EQ(call(handler, "StartTransaction",
                 R"({"connectorId":2,"idTag":"T","meterStart":1000,"timestamp":"2024-05-01T10:00:00Z"})"),
            R"([3,"m1",{"idTagInfo":{"status":"Accepted"},"transactionId":1}])");
  (void)event_types();
  const std::string stop = R"({"transactionId":1,"meterStop":3000,"timestamp":"2024-05-01T10:01:30Z"})";
  const double before = stopped_count();
  EXPECT_EQ(call(handler, "StopTransaction", stop), R"([3,"m1",{"idTagInfo":{"status":"Accepted"}}])");
  EXPECT_EQ(event_types(), (std::vector<std::string>{"transaction_stopped"}));
  EXPECT_EQ(value("SELECT billing_status FROM transactions WHERE id = 1"), "Failed");
  EXPECT_EQ(call(handler, "StopTransaction", stop), R"([3,"m1",{"idTagInfo":{"status":"Accepted"}}])");
  EXPECT_TRUE(event_types().empty());
  EXPECT_EQ(stopped_count() - before, 1.0);
}

TEST_F(RepeatedStopTest, EndedEventSentAgainAfterAFailedBillingChangesNothing) {
  add_priced_charge_point("CP201", 150);
  ocpp_v201::OcppV201Handler handler(v201_context("CP201"));
  const auto event = [](const std::string& type, int seq) {
    return R"({"eventType":")" + type +
           R"(","timestamp":"2024-03-01T10:00:00Z","triggerReason":"Authorized","seqNo":)" + std::to_string(seq) +
           R"(,"transactionInfo":{"transactionId":"st-F"},"evse":{"id":2,"connectorId":1}})";
  };
  ASSERT_EQ(call(handler, "TransactionEvent", event("Started", 0)),
            R"([3,"m1",{"idTokenInfo":{"status":"Accepted"}}])");
  (void)event_types();
  const double before = stopped_count();
  EXPECT_EQ(call(handler, "TransactionEvent", event("Ended", 1)), R"([3,"m1",{}])");
  EXPECT_EQ(event_types(), (std::vector<std::string>{"transaction_stopped"}));
  EXPECT_EQ(value("SELECT status || '/' || billing_status FROM transactions WHERE id = 1"), "Completed/Failed");
  EXPECT_EQ(call(handler, "TransactionEvent", event("Ended", 2)), R"([3,"m1",{}])");
  EXPECT_TRUE(event_types().empty());
  EXPECT_EQ(stopped_count() - before, 1.0);
}

// A stop sent again while the first is still being billed (its retry waits) waits for
// the first's claim, and bills nothing while it is held: the transaction is billed by one
// caller at a time. Once given back unbilled, the bill is made.
TEST_F(RepeatedStopTest, StopSentAgainWhileTheFirstIsBeingBilledIsNotBilledTwice) {
  add_priced_charge_point("CP1", 150);
  auto tx = await(service_->start_transaction("CP1", 1, "T", 1000));
  ASSERT_TRUE(tx);
  ASSERT_TRUE(await(service_->stop_transaction("CP1", tx->id, 3000, std::nullopt)));
  ASSERT_TRUE(service_->billing_claims().try_claim(tx->id));  // the first stop's billing
  auto second =
      await(services::bill_stopped_transaction(provider_, service_->billing_claims(), "CP1", tx->id, false, timers_));
  EXPECT_EQ(second.status, services::BillOnceStatus::Skipped);
  EXPECT_EQ(value("SELECT billing_status FROM transactions WHERE id = 1"), "Pending");
  service_->billing_claims().release(tx->id);
  auto third =
      await(services::bill_stopped_transaction(provider_, service_->billing_claims(), "CP1", tx->id, false, timers_));
  EXPECT_EQ(third.status, services::BillOnceStatus::Billed);
  EXPECT_FALSE(service_->billing_claims().claimed(tx->id));
}

}  // namespace
}  // namespace radu::application::charging::handlers
