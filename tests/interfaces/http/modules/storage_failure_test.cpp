// Storage failures over loopback, in one process with the real OCPP message handling and
// the real REST routes on one temporary database. The storage refuses a write through a
// trigger that fails it as a full disk would, inside SQLite itself, so every layer above
// (repository, service, handler, route) sees what it sees when the disk is full.
//
// - A station's stop that the storage refused is answered with a CALLERROR
//   InternalError, never as stored; once the storage takes writes again, the same frame
//   sent again is stored and billed once, and a third copy changes nothing.
// - A 2.0.1 Ended event sent again after it was stored is logged at INFO as a repeat; one
//   of no stored transaction keeps its WARN.
// - A start, a meter reading and a tag status that the storage refused (or could not
//   read) are answered with a CALLERROR InternalError, never as a refused tag or as
//   stored, and /health tells the failing writes with their cause; once the storage
//   works, the resent start starts one transaction and the resent readings are stored.
// - A storage failure answers 503 with the usual envelope on routes that answered 404,
//   400 or 500 for it before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/command_routes_fixture.hpp"
#include "shared/log/capture.hpp"

namespace radu::http::testing {
namespace {

using beast::http::verb;

// Refuses the write that ends a transaction, as SQLite refuses a write on a full disk.
constexpr const char* kRefuseStops =
    "CREATE TRIGGER storage_full BEFORE UPDATE OF status ON transactions "
    "WHEN OLD.status = 'Active' AND NEW.status <> 'Active' "
    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END";
constexpr const char* kFreeSpace = "DROP TRIGGER storage_full";

class StorageFailure : public CommandRoutesFixture {
 protected:
  // The types of the events published since `sub` subscribed, without waiting.
  static std::vector<std::string> storage_failure_events(application::events::EventSubscriber& sub) {
    std::vector<application::events::SharedEvent> batch;
    (void)sub.try_recv_batch(batch, 1000);
    std::vector<std::string> types;
    for (const auto& e : batch) types.emplace_back(e->event.event.event_type());
    return types;
  }
  static long storage_failure_count(const std::vector<std::string>& types, std::string_view type) {
    return std::count(types.begin(), types.end(), std::string(type));
  }
  // The transaction's stored status, meter stop, billing status and total, and the
  // connector's lifetime transaction count and energy.
  std::string stored_stop(const std::string& tx) {
    return sql(
        "SELECT t.status || '|' || IFNULL(t.meter_stop, '-') || '|' || t.billing_status || '|' || "
        "IFNULL(t.total_cost, '-') || '|' || c.total_transaction_count || '|' || c.total_energy_wh "
        "FROM transactions t JOIN connectors c ON c.charge_point_id = t.charge_point_id "
        "AND c.connector_id = t.connector_id WHERE t.id = " +
        tx);
  }
};

TEST_F(StorageFailure, V16StopRefusedByStorageIsAnsweredInternalErrorThenStoredAndBilledOnceWhenResent) {
  start_commands();
  Station cp(ws_port_, "CP1", "ocpp1.6");
  ASSERT_TRUE(connected("CP1"));
  cp.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})");
  cp.call("StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Available"})");
  sql("UPDATE connectors SET price_per_kwh = 1000 WHERE charge_point_id = 'CP1'");
  auto started = parse_json(cp.call(
      "StartTransaction", R"({"connectorId":1,"idTag":"TAG","meterStart":1000,"timestamp":"2024-01-01T10:00:00Z"})"));
  const std::string tx(started.as_object().find("transactionId")->as_number().text());
  auto sub = events_->subscribe();

  exec(kRefuseStops);
  const std::string stop = R"([2,"stop-1","StopTransaction",{"transactionId":)" + tx +
                           R"(,"idTag":"TAG","meterStop":6000,"timestamp":"2024-01-01T11:00:00Z"}])";
  cp.send_text(stop);
  EXPECT_EQ(cp.read_text(), R"([4,"stop-1","InternalError","The transaction stop could not be stored",{}])");
  EXPECT_EQ(stored_stop(tx), "Active|-|Pending|-|0|0");
  EXPECT_EQ(storage_failure_events(sub), std::vector<std::string>{});

  // The disk has room again; the station sends the stop it kept.
  exec(kFreeSpace);
  cp.send_text(stop);
  EXPECT_EQ(cp.read_text(), R"([3,"stop-1",{"idTagInfo":{"status":"Accepted"}}])");
  EXPECT_EQ(stored_stop(tx), "Completed|6000|Calculated|5000|1|5000");
  // The same stop once more (its answer lost): answered alike, billed and announced once.
  cp.send_text(stop);
  EXPECT_EQ(cp.read_text(), R"([3,"stop-1",{"idTagInfo":{"status":"Accepted"}}])");
  EXPECT_EQ(stored_stop(tx), "Completed|6000|Calculated|5000|1|5000");
  const auto types = storage_failure_events(sub);
  EXPECT_EQ(storage_failure_count(types, "transaction_billed"), 1) << ::testing::PrintToString(types);
  EXPECT_EQ(storage_failure_count(types, "transaction_stopped"), 1) << ::testing::PrintToString(types);
}

TEST_F(StorageFailure, V201EndedRefusedByStorageIsAnsweredInternalErrorAndItsRepeatIsNoWarning) {
  start_commands();
  Station cp(ws_port_, "CP201", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP201"));
  cp.call("BootNotification", R"({"chargingStation":{"model":"M","vendorName":"V"},"reason":"PowerUp"})");
  cp.call("StatusNotification",
          R"({"timestamp":"2024-01-01T10:00:00Z","connectorStatus":"Occupied","evseId":1,"connectorId":1})");
  sql("UPDATE connectors SET price_per_kwh = 1000 WHERE charge_point_id = 'CP201'");
  cp.call("TransactionEvent", R"({"eventType":"Started","timestamp":"2024-01-01T10:00:00Z","triggerReason":"Authorized",
      "seqNo":0,"transactionInfo":{"transactionId":"st-5"},"evse":{"id":1,"connectorId":1},
      "idToken":{"idToken":"TAG","type":"ISO14443"},
      "meterValue":[{"timestamp":"2024-01-01T10:00:00Z","sampledValue":[{"value":100}]}]})");
  const std::string tx = sql("SELECT id FROM transactions WHERE charge_point_id = 'CP201'");
  auto sub = events_->subscribe();

  exec(kRefuseStops);
  const std::string ended =
      R"([2,"end-1","TransactionEvent",{"eventType":"Ended","timestamp":"2024-01-01T10:30:00Z",
      "triggerReason":"EVDeparted","seqNo":1,"transactionInfo":{"transactionId":"st-5","stoppedReason":"Local"},
      "evse":{"id":1,"connectorId":1},"meterValue":[{"timestamp":"2024-01-01T10:30:00Z","sampledValue":[{"value":2100}]}]}])";
  cp.send_text(ended);
  EXPECT_EQ(cp.read_text(), R"([4,"end-1","InternalError","The transaction stop could not be stored",{}])");
  EXPECT_EQ(stored_stop(tx), "Active|-|Pending|-|0|0");

  exec(kFreeSpace);
  cp.send_text(ended);
  EXPECT_EQ(cp.read_text(), R"([3,"end-1",{}])");
  EXPECT_EQ(stored_stop(tx), "Completed|2100|Calculated|2000|1|2000");

  log::Capture capture(log::Level::info, "kovalta_radu::application::charging::handlers::ocpp_v201");
  cp.send_text(ended);
  EXPECT_EQ(cp.read_text(), R"([3,"end-1",{}])");
  EXPECT_EQ(stored_stop(tx), "Completed|2100|Calculated|2000|1|2000");
  const auto types = storage_failure_events(sub);
  EXPECT_EQ(storage_failure_count(types, "transaction_billed"), 1) << ::testing::PrintToString(types);
  EXPECT_EQ(storage_failure_count(types, "transaction_stopped"), 1) << ::testing::PrintToString(types);
  const auto repeats = capture.find("V201: Ended event repeated for a stopped transaction");
  ASSERT_EQ(repeats.size(), 1u);
  EXPECT_EQ(repeats[0].level, log::Level::info);
  EXPECT_EQ(repeats[0].field("transaction_id"), tx);
  EXPECT_TRUE(capture.find("V201: No active transaction found for Ended event").empty());

  // An Ended event of a transaction never stored keeps its warning and its answer.
  cp.send_text(R"([2,"end-2","TransactionEvent",{"eventType":"Ended","timestamp":"2024-01-01T10:40:00Z",
      "triggerReason":"EVDeparted","seqNo":0,"transactionInfo":{"transactionId":"never-started"},"evse":{"id":2}}])");
  EXPECT_EQ(cp.read_text(), R"([3,"end-2",{}])");
  const auto unknown = capture.find("V201: No active transaction found for Ended event");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].level, log::Level::warn);
}

// The storage refuses new transactions and meter readings, and the id tags cannot be read.
constexpr const char* kRefuseStarts =
    "CREATE TRIGGER refuse_start BEFORE INSERT ON transactions "
    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END";
constexpr const char* kRefuseMeters =
    "CREATE TRIGGER refuse_meter BEFORE UPDATE OF last_meter_value ON transactions "
    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END";

TEST_F(StorageFailure, V16StartMeterAndAuthorizeOnAFailingStoreAreInternalErrorsThenStoredOnceWhenResent) {
  start_commands();
  Station cp(ws_port_, "CP1", "ocpp1.6");
  ASSERT_TRUE(connected("CP1"));
  cp.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})");
  cp.call("StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Available"})");
  EXPECT_EQ(get("/health").status, 200u);
  auto sub = events_->subscribe();

  exec(kRefuseStarts);
  // The tag's last-use stamp is refused too, so that no write succeeds behind the start's.
  exec("CREATE TRIGGER refuse_stamp BEFORE UPDATE ON id_tags BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  const std::string start =
      R"([2,"start-1","StartTransaction",{"connectorId":1,"idTag":"TAG","meterStart":1000,)"
      R"("timestamp":"2024-01-01T10:00:00Z"}])";
  cp.send_text(start);
  EXPECT_EQ(cp.read_text(), R"([4,"start-1","InternalError","The transaction start could not be stored",{}])");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transactions"), "0");
  // The failing writes show on /health, with their cause, in the answer's usual shape.
  const Reply failing = get("/health");
  EXPECT_EQ(failing.status, 503u) << failing.body;
  EXPECT_NE(failing.body.find(R"("status":"degraded")"), std::string::npos) << failing.body;
  EXPECT_NE(failing.body.find(R"("database":{"status":"error","latency_ms":)"), std::string::npos) << failing.body;
  EXPECT_NE(failing.body.find(R"("error":"Execution Error: database or disk is full)"), std::string::npos)
      << failing.body;

  exec("DROP TRIGGER refuse_stamp");
  // A tag status that cannot be read is no refusal either.
  exec("ALTER TABLE id_tags RENAME TO id_tags_away");
  for (const char* id : {"auth-1", "start-2"}) {
    const bool authorize = id[0] == 'a';
    cp.send_text(std::string(R"([2,")") + id + R"(",")" + (authorize ? "Authorize" : "StartTransaction") + R"(",)" +
                 (authorize ? R"({"idTag":"TAG"})"
                            : R"({"connectorId":1,"idTag":"TAG","meterStart":1000,"timestamp":"2024-01-01T10:00:00Z"})") +
                 "]");
    EXPECT_EQ(cp.read_text(), std::string(R"([4,")") + id + R"(","InternalError",")" +
                                  (authorize ? "The id tag status could not be read"
                                             : "The transaction start could not be stored") +
                                  R"(",{}])");
  }
  exec("ALTER TABLE id_tags_away RENAME TO id_tags");

  // Room again: the start the station kept is stored once, and answered as stored.
  exec("DROP TRIGGER refuse_start");
  cp.send_text(start);
  const std::string started = cp.read_text();
  ASSERT_TRUE(started.starts_with(R"([3,"start-1",{"idTagInfo":{"status":"Accepted"},"transactionId":)")) << started;
  const std::string tx = sql("SELECT id FROM transactions");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transactions"), "1");
  EXPECT_EQ(get("/health").status, 200u);

  exec(kRefuseMeters);
  const std::string meter = R"([2,"mv-1","MeterValues",{"connectorId":1,"transactionId":)" + tx +
                            R"(,"meterValue":[{"timestamp":"2024-01-01T10:10:00Z","sampledValue":[{"value":"1500"}]}]}])";
  const std::string fallback = R"([2,"mv-2","MeterValues",{"connectorId":1,)"
                               R"("meterValue":[{"timestamp":"2024-01-01T10:10:00Z","sampledValue":[{"value":"1600"}]}]}])";
  cp.send_text(meter);
  EXPECT_EQ(cp.read_text(), R"([4,"mv-1","InternalError","The meter values could not be stored",{}])");
  cp.send_text(fallback);
  EXPECT_EQ(cp.read_text(), R"([4,"mv-2","InternalError","The meter values could not be stored",{}])");
  EXPECT_EQ(sql("SELECT IFNULL(last_meter_value, '-') FROM transactions"), "-");
  exec("DROP TRIGGER refuse_meter");
  cp.send_text(meter);
  EXPECT_EQ(cp.read_text(), R"([3,"mv-1",{}])");
  EXPECT_EQ(sql("SELECT last_meter_value FROM transactions"), "1500");

  // Announced once each: the start and the stored reading.
  const auto types = storage_failure_events(sub);
  EXPECT_EQ(storage_failure_count(types, "transaction_started"), 1) << ::testing::PrintToString(types);
  EXPECT_EQ(storage_failure_count(types, "meter_values_received"), 1) << ::testing::PrintToString(types);
  EXPECT_EQ(storage_failure_count(types, "authorization_result"), 0) << ::testing::PrintToString(types);
}

TEST_F(StorageFailure, V201StartedAndUpdatedOnAFailingStoreAreInternalErrorsAndTheResentStartedStartsOnce) {
  start_commands();
  Station cp(ws_port_, "CP201", "ocpp2.0.1");
  ASSERT_TRUE(connected("CP201"));
  cp.call("BootNotification", R"({"chargingStation":{"model":"M","vendorName":"V"},"reason":"PowerUp"})");
  auto sub = events_->subscribe();
  const std::string started =
      R"([2,"st-1","TransactionEvent",{"eventType":"Started","timestamp":"2024-01-01T10:00:00Z",)"
      R"("triggerReason":"Authorized","seqNo":0,"transactionInfo":{"transactionId":"st-9"},)"
      R"("evse":{"id":1,"connectorId":1},"idToken":{"idToken":"TAG","type":"ISO14443"}}])";
  exec(kRefuseStarts);
  cp.send_text(started);
  EXPECT_EQ(cp.read_text(), R"([4,"st-1","InternalError","The transaction start could not be stored",{}])");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transactions"), "0");
  exec("DROP TRIGGER refuse_start");
  // Resent, and resent again (its answer lost): one transaction, the same answer.
  for (int copy = 0; copy < 2; ++copy) {
    cp.send_text(started);
    EXPECT_EQ(cp.read_text(), R"([3,"st-1",{"idTokenInfo":{"status":"Accepted"}}])");
  }
  EXPECT_EQ(sql("SELECT COUNT(*) || ':' || MIN(status) FROM transactions WHERE station_transaction_id = 'st-9'"),
            "1:Active");

  exec(kRefuseMeters);
  const std::string updated =
      R"([2,"up-1","TransactionEvent",{"eventType":"Updated","timestamp":"2024-01-01T10:10:00Z",)"
      R"("triggerReason":"MeterValuePeriodic","seqNo":1,"transactionInfo":{"transactionId":"st-9"},)"
      R"("evse":{"id":1,"connectorId":1},"meterValue":[{"timestamp":"2024-01-01T10:10:00Z",)"
      R"("sampledValue":[{"value":2500}]}]}])";
  const std::string meter_values =
      R"([2,"mv-1","MeterValues",{"evseId":1,"meterValue":[{"timestamp":"2024-01-01T10:11:00Z",)"
      R"("sampledValue":[{"value":2600}]}]}])";
  cp.send_text(updated);
  EXPECT_EQ(cp.read_text(), R"([4,"up-1","InternalError","The meter values could not be stored",{}])");
  cp.send_text(meter_values);
  EXPECT_EQ(cp.read_text(), R"([4,"mv-1","InternalError","The meter values could not be stored",{}])");
  exec("DROP TRIGGER refuse_meter");
  cp.send_text(updated);
  EXPECT_EQ(cp.read_text(), R"([3,"up-1",{}])");
  EXPECT_EQ(sql("SELECT last_meter_value FROM transactions"), "2500");

  const auto types = storage_failure_events(sub);
  EXPECT_EQ(storage_failure_count(types, "transaction_started"), 1) << ::testing::PrintToString(types);
  EXPECT_EQ(storage_failure_count(types, "meter_values_received"), 1) << ::testing::PrintToString(types);
}

// Each route's storage failure, made by a trigger that refuses its write: 503 with the
// envelope and the display text it always had.
TEST_F(StorageFailure, StorageFailureAnswers503OnEveryRouteWithTheUsualEnvelope) {
  struct Case {
    std::string name;
    std::string refuse;  // the trigger's event, e.g. "DELETE ON charge_points"
    verb method;
    std::string target;
    std::string body;
    std::string prefix;  // the error text before "Validation: Database error: "
  };
  const std::vector<Case> cases = {
      // answered 404 before
      {"delete charge point", "DELETE ON charge_points", verb::delete_, "/api/v1/charge-points/CP9", "", ""},
      {"connector pricing", "UPDATE ON connectors", verb::put, "/api/v1/charge-points/CP9/connectors/1/pricing",
       R"({"price_per_kwh":1200,"currency":"UZS"})", "Failed to update pricing: "},
      // answered 400 before
      {"create user", "INSERT ON users", verb::post, "/api/v1/users",
       R"({"username":"newuser","email":"new@example.com","password":"password123"})", ""},
      // answered 500 before
      {"create charge point", "INSERT ON charge_points", verb::post, "/api/v1/charge-points",
       R"({"id":"CP10","num_connectors":1})", ""},
  };
  start_commands();
  const std::string admin = bearer(Role::Admin);
  ASSERT_EQ(post_json("/api/v1/charge-points", R"({"id":"CP9","num_connectors":1})", "application/json",
                      {{"Authorization", admin}})
                .status,
            201u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("CREATE TRIGGER refuse_route BEFORE " + c.refuse +
         " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    std::vector<std::pair<std::string, std::string>> headers{{"Authorization", admin}};
    if (!c.body.empty()) headers.emplace_back("Content-Type", "application/json");
    const Reply r = send(c.method, c.target, c.body, headers);
    exec("DROP TRIGGER refuse_route");
    EXPECT_EQ(r.status, 503u) << r.body;
    EXPECT_TRUE(
        r.body.starts_with(R"({"success":false,"data":null,"error":")" + c.prefix + "Validation: Database error: "))
        << r.body;
    EXPECT_NE(r.body.find("database or disk is full"), std::string::npos) << r.body;
  }
}

}  // namespace
}  // namespace radu::http::testing
