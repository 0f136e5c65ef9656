// End-to-end: an OCPP 2.0.1 station over a real WebSocket on loopback, its replies, the
// rows the server stores, billing included, and the events the notification stream shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/server_process.hpp"
#include "e2e/station_client.hpp"
#include "e2e/stream_recorder.hpp"
#include "e2e/stream_token.hpp"

namespace radu::e2e {
namespace {

// Fixes the protocol argument at "ocpp2.0.1", so a test names only the port and the station id.
// The payloads below have the 2.0.1 shape and would not suit a 1.6 session.
class Station : public StationClient {
 public:
  Station(unsigned short port, const std::string& id) : StationClient(port, id, "ocpp2.0.1") {}
};

// Builds a TransactionEvent payload by joining text, with no escaping. `extra` goes in just before
// the closing brace, so it must be empty or start with a comma, as the result of energy() does.
// Every event carries the same transaction id and timestamp; only the type, `seq` and `extra` tell
// them apart.
std::string tx_event(const std::string& type, int seq, const std::string& extra) {
  return R"({"eventType":")" + type + R"(","timestamp":"2024-03-01T10:00:00Z","triggerReason":"Authorized","seqNo":)" +
         std::to_string(seq) + R"(,"transactionInfo":{"transactionId":"e2e-tx"},"evse":{"id":1,"connectorId":1})" +
         extra + "}";
}
// Returns a fragment for the `extra` of tx_event(), hence the leading comma. `wh` is written
// without quotes and must be the text of a number: energy("6000") ends in "value":6000. No unit or
// measurand is sent, which the standard reads as the imported energy register in Wh.
std::string energy(const std::string& wh) {
  return R"(,"meterValue":[{"timestamp":"2024-03-01T10:00:00Z","sampledValue":[{"value":)" + wh + "}]}]";
}

// The steps build on each other: the status report comes before the price update, which needs the
// connector's row, and the price is set before the transaction starts. The meter then goes 1000,
// 6000, 7000, 13345, and the bill covers the last less the first.
TEST(Ocpp201Flow, StationRunsTheWholeRoadAndIsBilledAtTheConnectorPrice) {
  TempDir dir;
  const unsigned short ws_port = free_port();
  const unsigned short api_port = free_port();
  ServerProcess server(RADU_SERVER_BINARY, {},
                       {{"XDG_CONFIG_HOME", dir.path().string()},
                        {"HOME", dir.path().string()},
                        {"OCPP_ADMIN_PASSWORD", "change-me-now"},
                        {"OCPP_JWT_SECRET", "e2e-flow-secret-0123456789abcdef"},
                        {"OCPP_API_PORT", std::to_string(api_port)},
                        {"OCPP_WS_PORT", std::to_string(ws_port)}});
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();
  // Looked up only once the server is up: the temporary folder starts empty, and the server makes
  // its database below it during the start.
  const std::string db_path = database_below(dir.path());
  ASSERT_FALSE(db_path.empty()) << server.dump();
  const auto token = stream_token(api_port, "admin", "change-me-now", db_path, "e2e-flow-secret-0123456789abcdef");
  ASSERT_TRUE(token) << token.error() << server.dump();
  // Opened before the station connects, since the expected events begin with ChargePointConnected.
  // The filter limits the stream to this station.
  StreamRecorder stream(api_port, *token, "charge_point_id=E2E-201");

  Station st(ws_port, "E2E-201");
  const std::string boot =
      st.call("BootNotification", R"({"reason":"PowerUp","chargingStation":{"model":"M","vendorName":"V"}})");
  // Only a fragment is compared because the reply also holds the current time, which changes from
  // run to run. The match depends on the order of the keys in the reply text.
  EXPECT_NE(boot.find(R"("interval":300,"status":"Accepted")"), std::string::npos) << boot;
  EXPECT_NE(st.call("Heartbeat", "{}").find("currentTime"), std::string::npos);
  EXPECT_EQ(st.call("StatusNotification",
                    R"({"timestamp":"2024-03-01T10:00:00Z","connectorStatus":"Occupied","evseId":1,"connectorId":1})"),
            "{}");
  // The 2.0.1 status Occupied is stored as Charging, even though no transaction has started yet.
  EXPECT_EQ(sql_value(db_path, "SELECT status FROM connectors WHERE charge_point_id = 'E2E-201' AND connector_id = 1"),
            "Charging");
  // RETURNING yields a value only for a row that was changed, so this also proves that the status
  // report left a connector row to put the price on.
  EXPECT_EQ(sql_value(db_path,
                      "UPDATE connectors SET price_per_kwh = 150 WHERE charge_point_id = 'E2E-201' "
                      "RETURNING price_per_kwh"),
            "150");
  EXPECT_EQ(st.call("Authorize", R"({"idToken":{"idToken":"NOBODY","type":"ISO14443"}})"),
            R"({"idTokenInfo":{"status":"Invalid"}})");
  // The reply has idTokenInfo because this event carries an idToken; the Updated and Ended events
  // below carry none and get an empty object. The reading of 1000 Wh is where billing starts.
  EXPECT_EQ(st.call("TransactionEvent",
                    tx_event("Started", 0, R"(,"idToken":{"idToken":"E2E-TAG","type":"ISO14443"})" + energy("1000"))),
            R"({"idTokenInfo":{"status":"Accepted"}})");
  EXPECT_EQ(st.call("TransactionEvent", tx_event("Updated", 1, energy("6000"))), "{}");
  // MeterValues names an EVSE but no transaction, so the reading has to reach the one running on
  // EVSE 1. Its 7000 differs from the 6000 sent before, so the query below can tell which message
  // was stored last.
  EXPECT_EQ(
      st.call("MeterValues",
              R"({"evseId":1,"meterValue":[{"timestamp":"2024-03-01T10:00:00Z","sampledValue":[{"value":7000}]}]})"),
      "{}");
  EXPECT_EQ(sql_value(db_path, "SELECT last_meter_value FROM transactions WHERE station_transaction_id = 'e2e-tx'"),
            "7000");
  EXPECT_EQ(st.call("TransactionEvent", tx_event("Ended", 2, energy("13345"))), "{}");
  // 13345 - 1000 = 12345 Wh, or 12.345 kWh; at 150 per kWh that is 1851.75, stored as 1851 with
  // the fraction dropped. Joining the columns checks them in one query, and a NULL in any of them
  // would make the whole text NULL and fail the comparison.
  EXPECT_EQ(sql_value(db_path,
                      "SELECT status || '/' || meter_stop || '/' || total_cost || '/' || energy_cost || '/' || "
                      "currency || '/' || billing_status FROM transactions WHERE station_transaction_id = 'e2e-tx'"),
            "Completed/13345/1851/1851/UZS/Calculated");
  EXPECT_EQ(
      st.call("NotifyEvent", R"({"generatedAt":"2024-03-01T10:00:00Z","seqNo":0,"eventData":[{"eventId":1,)"
                             R"("timestamp":"2024-03-01T10:00:00Z","trigger":"Alerting","actualValue":"Faulted",)"
                             R"("eventNotificationType":"HardWiredNotification","component":{"name":"Connector"},)"
                             R"("variable":{"name":"Problem"}}]})"),
      "{}");
  // One report in two parts under request id 5: tbc is true on part 0 and false on part 1, which
  // ends it. Each part must be answered.
  for (auto [seq, tbc] : {std::pair{0, "true"}, {1, "false"}}) {
    EXPECT_EQ(
        st.call("NotifyReport", R"({"requestId":5,"generatedAt":"2024-03-01T10:00:00Z","seqNo":)" +
                                    std::to_string(seq) + R"(,"tbc":)" + tbc +
                                    R"(,"reportData":[{"component":{"name":"ChargingStation"},"variable":{"name":"A"},)"
                                    R"("variableAttribute":[{"value":"1"}]}]})"),
        "{}");
  }
  EXPECT_EQ(st.call("DataTransfer", R"({"vendorId":"x"})"), R"({"status":"Accepted"})");
  // No GetBaseReport asked for it: answered, and not kept.
  EXPECT_TRUE(server.wait_for("V201 NotifyReport dropped: no report was requested under its request id"))
      << server.dump();
  EXPECT_EQ(server.count("V201: Transaction billing calculated"), 1u) << server.dump();

  // The stream saw the road in its order: boot, status, start, meter values, billed
  // before stopped.
  ASSERT_TRUE(stream.wait_for("DeviceAlert")) << server.dump();
  // Copied only after DeviceAlert, the last event expected, has arrived, so the earlier ones are
  // already in the list.
  const auto types = stream.types();
  EXPECT_TRUE(holds_in_order(types, {"ChargePointConnected", "BootNotification", "HeartbeatReceived",
                                     "ConnectorStatusChanged", "AuthorizationResult", "TransactionStarted",
                                     "MeterValuesReceived", "TransactionBilled", "TransactionStopped", "DeviceAlert"}))
      << ::testing::PrintToString(types);
  // Exact counts catch a transaction that is billed or stopped twice, which the order of the
  // events alone need not show.
  EXPECT_EQ(std::count(types.begin(), types.end(), "TransactionBilled"), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), "TransactionStopped"), 1);
}

}  // namespace
}  // namespace radu::e2e
