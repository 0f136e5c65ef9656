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
