// A stop that was stored but never billed (the server died between the two) is billed
// when the charge point sends the stop again, in both protocol versions; a stop that was
// billed, or whose billing failed for good, is not billed (or announced) twice.
#include <gtest/gtest.h>

#include "application/charging/handlers/ocpp_v16/handler.hpp"
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "application/charging/services/service_fixture.hpp"  // tests/ include root
#include "shared/metrics/metrics.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

namespace radu::application::charging::handlers {
namespace {

using services::testing::ServiceTest;

// The transactions of `inner`, whose writes all fail as on a full disk once `failing` is
// set (reads go on working, as they do there); `refuse_bill_writes` fails only the
// stops that carry their bill. `reads` and `writes` count the calls that read or write
// a transaction row.
class FullDiskTransactions final : public db::TransactionRepository {
 public:
  explicit FullDiskTransactions(std::shared_ptr<db::TransactionRepository> inner) : inner_(std::move(inner)) {}
  using Tx = domain::Transaction;
  template <class T>
  using Task = db::RepoTask<T>;

  Task<void> save(const Tx& t) const override { return failing ? fail<void>() : inner_->save(t); }
  Task<std::optional<Tx>> find_by_id(std::int32_t id) const override {
    ++reads;
    return inner_->find_by_id(id);
  }
  Task<void> update(const Tx& t) const override { return failing ? fail<void>() : inner_->update(t); }
  Task<std::optional<Tx>> find_active_by_connector(std::string_view cp, std::int32_t c) const override {
    ++reads;
    return inner_->find_active_by_connector(cp, c);
  }
  Task<std::vector<Tx>> find_by_charge_point(std::string_view cp) const override {
    return inner_->find_by_charge_point(cp);
  }
  Task<std::vector<Tx>> find_all() const override { return inner_->find_all(); }
  Task<db::TransactionPage> page_all(db::PageRequest page, db::TransactionListFilter filter) const override {
    return inner_->page_all(page, std::move(filter));
  }
  Task<db::TransactionPage> page_by_charge_point(std::string_view cp, db::TransactionFilter filter,
                                                 db::PageRequest page) const override {
    return inner_->page_by_charge_point(cp, std::move(filter), page);
  }
  Task<std::vector<Tx>> find_active_by_charge_point(std::string_view cp) const override {
    return inner_->find_active_by_charge_point(cp);
  }
  Task<db::TransactionCounts> counts_by_charge_point(std::string_view cp) const override {
    return inner_->counts_by_charge_point(cp);
  }
  Task<Tx> update_meter_data(std::string_view cp, std::int32_t id, std::optional<std::int32_t> wh,
                             std::optional<double> w, std::optional<std::int32_t> soc) const override {
    ++writes;
    return failing ? fail<Tx>() : inner_->update_meter_data(cp, id, wh, w, soc);
  }
  Task<std::optional<Tx>> update_meter_data_by_station_id(std::string_view cp, std::string st,
                                                          std::optional<std::int32_t> wh, std::optional<double> w,
                                                          std::optional<std::int32_t> soc) const override {
    ++writes;
    return failing ? fail<std::optional<Tx>>() : inner_->update_meter_data_by_station_id(cp, std::move(st), wh, w, soc);
  }
  Task<std::optional<Tx>> update_meter_data_of_connector(std::string_view cp, std::int32_t connector,
                                                         std::optional<std::int32_t> wh, std::optional<double> w,
                                                         std::optional<std::int32_t> soc) const override {
    ++writes;
    return failing ? fail<std::optional<Tx>>() : inner_->update_meter_data_of_connector(cp, connector, wh, w, soc);
  }
  Task<std::int32_t> next_id() const override { return failing ? fail<std::int32_t>() : inner_->next_id(); }
  Task<db::TransactionStop> stop(std::string_view cp, std::int32_t id, std::int32_t meter_stop, time::UtcDateTime at,
                                 std::optional<std::string> reason) const override {
    ++writes;
    return failing ? fail<db::TransactionStop>() : inner_->stop(cp, id, meter_stop, at, std::move(reason));
  }
  Task<db::TransactionStop> stop_and_bill(std::string_view cp, std::int32_t id, std::int32_t meter_stop,
                                          time::UtcDateTime at, std::optional<std::string> reason,
                                          db::BillingRecord bill) const override {
    ++writes;
    return failing || refuse_bill_writes ? fail<db::TransactionStop>()
                   : inner_->stop_and_bill(cp, id, meter_stop, at, std::move(reason), std::move(bill));
  }
  // The export's reads, which the stops never make; declared without `override` so the
  // wrapper builds whether or not its base has them yet.
  Task<std::optional<std::pair<std::int32_t, std::int32_t>>> started_span(time::UtcDateTime,
                                                                         time::UtcDateTime) const {
    return fail<std::optional<std::pair<std::int32_t, std::int32_t>>>();
  }
  Task<std::vector<Tx>> started_page(time::UtcDateTime, time::UtcDateTime, std::int32_t, std::int32_t,
                                     std::int32_t) const {
    return fail<std::vector<Tx>>();
  }
  Task<std::vector<Tx>> find_unbilled_stops(std::int32_t after, std::int32_t limit) const override {
    return inner_->find_unbilled_stops(after, limit);
  }
  Task<void> set_station_transaction_id(std::int32_t id, std::string station) const override {
    return failing ? fail<void>() : inner_->set_station_transaction_id(id, std::move(station));
  }
  Task<std::optional<Tx>> save_unless_station_id_active(const Tx& t, std::string station) const override {
    return failing ? fail<std::optional<Tx>>() : inner_->save_unless_station_id_active(t, std::move(station));
  }
  Task<std::optional<Tx>> find_by_station_transaction_id(std::string_view cp, std::string_view st) const override {
    ++reads;
    return inner_->find_by_station_transaction_id(cp, st);
  }
  Task<std::optional<std::string>> station_transaction_id(std::int32_t id) const override {
    return inner_->station_transaction_id(id);
  }
  Task<std::optional<Tx>> find_repeated_start(std::string_view cp, std::int32_t c, std::string_view tag,
                                              std::int32_t meter_start, std::string key) const override {
    return inner_->find_repeated_start(cp, c, tag, meter_start, std::move(key));
  }
  Task<std::optional<Tx>> save_unless_repeated(const Tx& t, std::string key) const override {
    return failing ? fail<std::optional<Tx>>() : inner_->save_unless_repeated(t, std::move(key));
  }
  Task<std::optional<Tx>> restate_stop(std::string_view cp, std::int32_t id, std::int32_t meter_stop,
                                       time::UtcDateTime at, std::optional<std::string> reason,
                                       std::string provisional, std::optional<db::BillingRecord> bill) const override {
    return failing ? fail<std::optional<Tx>>()
                   : inner_->restate_stop(cp, id, meter_stop, at, std::move(reason), std::move(provisional),
                                          std::move(bill));
  }

  std::atomic<bool> failing{false};
  std::atomic<bool> refuse_bill_writes{false};
  mutable std::atomic<int> reads{0};
  mutable std::atomic<int> writes{0};

 private:
  template <class T>
  static Task<T> fail() {
    co_return std::unexpected(domain::ApiError::database("database or disk is full"));
  }
  std::shared_ptr<db::TransactionRepository> inner_;
};

class FullDiskProvider final : public db::RepositoryProvider {
 public:
  explicit FullDiskProvider(std::shared_ptr<services::testing::FlakyProvider> inner)
      : inner_(std::move(inner)), transactions_(std::make_shared<FullDiskTransactions>(inner_->transactions())) {}
  std::shared_ptr<db::ChargePointRepository> charge_points() const override { return inner_->charge_points(); }
  std::shared_ptr<db::TransactionRepository> transactions() const override { return transactions_; }
  std::shared_ptr<db::BillingRepository> billing() const override { return inner_->billing(); }
  std::shared_ptr<db::IdTagRepository> id_tags() const override { return inner_->id_tags(); }
  std::shared_ptr<db::ReservationRepository> reservations() const override { return inner_->reservations(); }
  std::shared_ptr<db::ChargingProfileRepository> charging_profiles() const override {
    return inner_->charging_profiles();
  }
  FullDiskTransactions& counted() const { return *transactions_; }
  // Every transaction and billing write fails from now on.
  void fill_disk() const {
    transactions_->failing = true;
    inner_->flaky_billing().failures = 1'000'000;
  }

 private:
  std::shared_ptr<services::testing::FlakyProvider> inner_;
  std::shared_ptr<FullDiskTransactions> transactions_;
};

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
  // A station's context of `version` whose store is `disk` (the test's own provider
  // behind one that can refuse writes), and the version's handler on a context.
  std::shared_ptr<core::HandlerContext> context_over(const std::string& cp, domain::OcppVersion version,
                                                     const std::shared_ptr<FullDiskProvider>& disk) {
    auto ctx = version == domain::OcppVersion::V16 ? v16_context(cp) : v201_context(cp);
    ctx->repositories = disk;
    ctx->service = services::ChargePointService::create(disk, clock_);
    return ctx;
  }
  static std::unique_ptr<core::FrameHandler> handler_of(domain::OcppVersion version,
                                                        const std::shared_ptr<core::HandlerContext>& ctx) {
    if (version == domain::OcppVersion::V16) return std::make_unique<ocpp_v16::OcppV16Handler>(ctx);
    return std::make_unique<ocpp_v201::OcppV201Handler>(ctx);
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

// A start or a stop whose first copy is stored gets the first copy's answer from what is
// stored, with no write: also while every write fails (the disk full), and nothing is
// changed, billed or published again.
TEST_F(RepeatedStopTest, ARepeatOfAStoredStartOrStopIsAnsweredAsTheFirstWhileWritesFail) {
  struct Case {
    std::string cp;
    domain::OcppVersion version;
    std::vector<std::pair<std::string, std::string>> before;  // stored while writes work
    std::pair<std::string, std::string> repeat;                // the last of them, sent again
  };
  const auto v201_event = [](const std::string& type, int seq, const std::string& wh) {
    return R"({"eventType":")" + type +
           R"(","timestamp":"2024-03-01T10:00:00Z","triggerReason":"Authorized","seqNo":)" + std::to_string(seq) +
           R"(,"transactionInfo":{"transactionId":"st-D"},"evse":{"id":1,"connectorId":1},)" +
           R"("idToken":{"idToken":"T","type":"ISO14443"},)" +
           R"("meterValue":[{"timestamp":"2024-03-01T10:00:00Z","sampledValue":[{"value":)" + wh + "}]}]}";
  };
  const std::pair<std::string, std::string> start16{
      "StartTransaction", R"({"connectorId":1,"idTag":"T","meterStart":1000,"timestamp":"2024-05-01T10:00:00Z"})"};
  // The cases run in this order on one database: the first case's transaction is 1.
  const std::pair<std::string, std::string> stop16{
      "StopTransaction", R"({"transactionId":1,"idTag":"T","meterStop":3000,"timestamp":"2024-05-01T10:01:30Z"})"};
  const std::pair<std::string, std::string> started{"TransactionEvent", v201_event("Started", 0, "1000")};
  const std::pair<std::string, std::string> ended{"TransactionEvent", v201_event("Ended", 1, "5000")};
  const std::vector<Case> cases{
      {"CP-STOP", domain::OcppVersion::V16, {start16, stop16}, stop16},
      {"CP-START", domain::OcppVersion::V16, {start16}, start16},
      {"CP-ENDED", domain::OcppVersion::V201, {started, ended}, ended},
      {"CP-STARTED", domain::OcppVersion::V201, {started}, started},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    provider_->flaky_billing().failures = 0;
    add_priced_charge_point(c.cp, 150);
    auto disk = std::make_shared<FullDiskProvider>(provider_);
    const auto handler = handler_of(c.version, context_over(c.cp, c.version, disk));
    std::string first;
    for (const auto& [action, payload] : c.before) first = call(*handler, action, payload);
    ASSERT_EQ(first.rfind("[3,", 0), 0u) << first;
    const std::string row = "SELECT count(*) || '/' || status || '/' || IFNULL(meter_stop, '-') || '/' || "
                            "billing_status || '/' || IFNULL(total_cost, '-') FROM transactions WHERE "
                            "charge_point_id = '" + c.cp + "'";
    const std::string stored = value(row);
    (void)event_types();

    disk->fill_disk();
    EXPECT_EQ(call(*handler, c.repeat.first, c.repeat.second), first);
    EXPECT_EQ(value(row), stored);
    EXPECT_TRUE(event_types().empty());
  }
}

// A station's session on both versions, priced at its start prices: a reading that
// changes only the latest values is one write and no read; the stop reads its
// transaction once and is billed in its own write (no call to the billing
// repository), announced once; a repeat changes nothing. When that write is refused,
// the stop is stored alone and billed the usual way; when another caller holds the
// transaction's billing claim, the stop leaves the bill to it.
TEST_F(RepeatedStopTest, AStationsStopReadsItsTransactionOnceAndIsBilledInItsOwnWrite) {
  enum class Path { InWrite, BillWriteRefused, ClaimHeld };
  struct Case {
    std::string cp;
    domain::OcppVersion version;
    Path path;
  };
  const auto v201_event = [](const std::string& cp, const std::string& type, int seq, const std::string& wh) {
    return R"({"eventType":")" + type +
           R"(","timestamp":"2024-03-01T10:00:00Z","triggerReason":"Authorized","seqNo":)" + std::to_string(seq) +
           R"(,"transactionInfo":{"transactionId":"st-)" + cp + R"("},"evse":{"id":1,"connectorId":1},)" +
           R"("idToken":{"idToken":"T","type":"ISO14443"},)" +
           R"("meterValue":[{"timestamp":"2024-03-01T10:00:00Z","sampledValue":[{"value":)" + wh + "}]}]}";
  };
  const std::vector<Case> cases{
      {"CP-A", domain::OcppVersion::V16, Path::InWrite},          {"CP-B", domain::OcppVersion::V201, Path::InWrite},
      {"CP-C", domain::OcppVersion::V16, Path::BillWriteRefused}, {"CP-D", domain::OcppVersion::V201, Path::BillWriteRefused},
      {"CP-E", domain::OcppVersion::V16, Path::ClaimHeld},        {"CP-F", domain::OcppVersion::V201, Path::ClaimHeld},
  };
  std::int32_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    ++id;  // the cases run in order on one database
    add_priced_charge_point(c.cp, 150);
    auto disk = std::make_shared<FullDiskProvider>(provider_);
    const auto ctx = context_over(c.cp, c.version, disk);
    const auto handler = handler_of(c.version, ctx);
    std::pair<std::string, std::string> start, reading, stop;
    const std::string tx = std::to_string(id);
    if (c.version == domain::OcppVersion::V16) {
      start = {"StartTransaction",
               R"({"connectorId":1,"idTag":"T","meterStart":1000,"timestamp":"2024-05-01T10:00:00Z"})"};
      reading = {"MeterValues", R"({"connectorId":1,"transactionId":)" + tx +
                                    R"(,"meterValue":[{"timestamp":"2024-05-01T10:00:30Z","sampledValue":[{"value":"2000"}]}]})"};
      stop = {"StopTransaction",
              R"({"transactionId":)" + tx + R"(,"idTag":"T","meterStop":3000,"timestamp":"2024-05-01T10:01:30Z"})"};
    } else {
      start = {"TransactionEvent", v201_event(c.cp, "Started", 0, "1000")};
      reading = {"TransactionEvent", v201_event(c.cp, "Updated", 1, "2000")};
      stop = {"TransactionEvent", v201_event(c.cp, "Ended", 2, "3000")};
    }
    const std::string first_stop_reply = c.version == domain::OcppVersion::V16
                                             ? R"([3,"m1",{"idTagInfo":{"status":"Accepted"}}])"
                                             : R"([3,"m1",{}])";
    ASSERT_EQ(call(*handler, start.first, start.second).rfind("[3,", 0), 0u);
    auto& counted = disk->counted();
    auto& billing = provider_->flaky_billing();
    counted.reads = 0;
    counted.writes = 0;
    EXPECT_EQ(call(*handler, reading.first, reading.second).rfind("[3,", 0), 0u);
    EXPECT_EQ(counted.reads.load(), 0);
    EXPECT_EQ(counted.writes.load(), 1);
    EXPECT_EQ(value("SELECT last_meter_value FROM transactions WHERE id = " + tx), "2000");
    (void)event_types();

    counted.reads = 0;
    counted.writes = 0;
    billing.calls = 0;
    counted.refuse_bill_writes = c.path == Path::BillWriteRefused;
    std::optional<services::BillingClaim> held;
    if (c.path == Path::ClaimHeld) {
      held = services::BillingClaim::try_take(ctx->service->billing_claims(), id);
      ASSERT_TRUE(held);
    }
    EXPECT_EQ(call(*handler, stop.first, stop.second), first_stop_reply);
    counted.refuse_bill_writes = false;
    const std::string row = "SELECT status || '/' || meter_stop || '/' || IFNULL(total_cost, '-') || '/' || "
                            "billing_status FROM transactions WHERE id = " + tx;
    const std::string totals = "SELECT total_amount || '/' || total_transaction_count FROM connectors WHERE "
                               "charge_point_id = '" + c.cp + "'";
    switch (c.path) {
      case Path::InWrite:
        EXPECT_EQ(counted.reads.load(), 1);
        EXPECT_EQ(counted.writes.load(), 1);
        EXPECT_EQ(billing.calls.load(), 0);
        break;
      case Path::BillWriteRefused:
        EXPECT_EQ(counted.reads.load(), 2);   // the stop's read, then the usual bill's
        EXPECT_EQ(counted.writes.load(), 2);  // the stop and bill, then the stop alone
        EXPECT_GT(billing.calls.load(), 0);
        break;
      case Path::ClaimHeld:
        EXPECT_EQ(counted.reads.load(), 1);
        EXPECT_EQ(counted.writes.load(), 1);  // the stop alone
        break;
    }
    if (c.path == Path::ClaimHeld) {
      // The claim's holder bills and announces it; the stop billed nothing.
      EXPECT_EQ(value(row), "Completed/3000/-/Pending");
      EXPECT_TRUE(event_types().empty());
      held.reset();
      EXPECT_EQ(await(services::bill_stopped_transaction(disk, ctx->service->billing_claims(), c.cp, id, false,
                                                         timers_))
                    .status,
                services::BillOnceStatus::Billed);
    } else {
      EXPECT_EQ(event_types(), (std::vector<std::string>{"transaction_billed", "transaction_stopped"}));
    }
    EXPECT_EQ(value(row), "Completed/3000/300/Calculated");
    EXPECT_EQ(value(totals), "300/1");

    // The stop sent again: the same answer, nothing billed, counted or announced.
    EXPECT_EQ(call(*handler, stop.first, stop.second), first_stop_reply);
    EXPECT_EQ(value(row), "Completed/3000/300/Calculated");
    EXPECT_EQ(value(totals), "300/1");
    EXPECT_TRUE(event_types().empty());
  }
}

// A 1.6 MeterValues that names only its connector stores its readings in one statement
// (one write, no read), and leaves every row as the connector's look-up followed by the
// write by transaction id left it: on a twin station, each message's readings are stored
// that way and the two stations' transactions compared, member by member. A message
// without an energy reading, or for a connector with nothing running, stores nothing; a
// refused write is an InternalError that changes and announces nothing.
TEST_F(RepeatedStopTest, AReadingNamingOnlyItsConnectorIsOneWriteAndStoresWhatALookUpAndAWriteStored) {
  const std::string cp = "CP-N";
  const std::string twin = "CP-O";
  add_priced_charge_point(cp);
  add_priced_charge_point(twin);
  auto disk = std::make_shared<FullDiskProvider>(provider_);
  const auto handler = handler_of(domain::OcppVersion::V16, context_over(cp, domain::OcppVersion::V16, disk));
  auto txs = provider_->transactions();
  // On each station: connector 1 runs an older and a newer transaction and had one
  // stopped before, connector 2 runs one, connector 3 none.
  for (const auto& [connector, stop] : {std::pair{1, true}, {1, false}, {1, false}, {2, false}}) {
    for (const auto& station : {cp, twin}) {
      auto started = await(service_->start_transaction(station, connector, "TAG", 1000));
      ASSERT_TRUE(started) << started.error().to_string();
      if (stop) {
        ASSERT_TRUE(await(service_->stop_transaction(station, started->id, 1100, std::nullopt)));
      }
    }
    clock_->advance(std::chrono::seconds(5));
  }
  (void)event_types();
  const auto rows = [&](const std::string& station) {
    auto all = await(txs->find_by_charge_point(station));
    EXPECT_TRUE(all) << all.error().to_string();
    std::vector<domain::Transaction> out = all ? *all : std::vector<domain::Transaction>{};
    std::ranges::sort(out, {}, &domain::Transaction::id);
    for (auto& t : out) {
      t.id = 0;
      t.charge_point_id.clear();
    }
    return out;
  };
  struct Reading {
    std::string sampled;  // the message's sampledValue list
    std::int32_t connector;
    std::optional<std::int32_t> whole_wh;  // what the twin stores, by look-up then write
    std::optional<double> power_w;
    std::optional<std::int32_t> soc;
    int writes;
  };
  const std::vector<Reading> readings{
      {R"({"value":"2500"},{"value":"7.4","measurand":"Power.Active.Import","unit":"kW"},)"
       R"({"value":"55.5","measurand":"SoC"})",
       1, 2500, 7400.0, 55, 1},
      {R"({"value":"3.0059","unit":"kWh"})", 2, 3005, std::nullopt, std::nullopt, 1},
      {R"({"value":"900"})", 3, 900, std::nullopt, std::nullopt, 1},
      {R"({"value":"11","measurand":"Power.Active.Import"},{"value":"60","measurand":"SoC"})", 1, std::nullopt,
       11.0, 60, 0},
  };
  auto& counted = disk->counted();
  for (const auto& r : readings) {
    SCOPED_TRACE(r.sampled);
    clock_->advance(std::chrono::seconds(30));
    counted.reads = 0;
    counted.writes = 0;
    EXPECT_EQ(call(*handler, "MeterValues",
                   R"({"connectorId":)" + std::to_string(r.connector) +
                       R"(,"meterValue":[{"timestamp":"2024-05-01T10:00:30Z","sampledValue":[)" + r.sampled + "]}]}"),
              R"([3,"m1",{}])");
    EXPECT_EQ(counted.reads.load(), 0);
    EXPECT_EQ(counted.writes.load(), r.writes);
    EXPECT_EQ(event_types(), std::vector<std::string>{"meter_values_received"});
    if (r.whole_wh) {
      auto active = await(txs->find_active_by_connector(twin, r.connector));
      ASSERT_TRUE(active) << active.error().to_string();
      if (*active) {
        ASSERT_TRUE(await(txs->update_meter_data(twin, (*active)->id, r.whole_wh, r.power_w, r.soc)));
      }
    }
    EXPECT_EQ(rows(cp), rows(twin));
  }
  EXPECT_EQ(value("SELECT last_meter_value || '/' || current_power_w || '/' || current_soc FROM transactions WHERE "
                  "charge_point_id = '" + cp + "' AND connector_id = 1 ORDER BY id DESC LIMIT 1"),
            "2500/7400.0/55");

  // Refused: nothing changes, nothing is announced, the station is told to send it again.
  const auto before = rows(cp);
  disk->fill_disk();
  EXPECT_EQ(call(*handler, "MeterValues",
                 R"({"connectorId":1,"meterValue":[{"timestamp":"2024-05-01T10:00:30Z","sampledValue":[)"
                 R"({"value":"4000"}]}]})"),
            R"([4,"m1","InternalError","The meter values could not be stored",{}])");
  EXPECT_EQ(rows(cp), before);
  EXPECT_TRUE(event_types().empty());
}

}  // namespace
}  // namespace radu::application::charging::handlers
