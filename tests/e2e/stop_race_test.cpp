// End-to-end: an operator's force stop sent while the station's own StopTransaction for
// the same transaction is in flight, over real sockets against the real server. Whichever
// stop closes the transaction, the finished session is billed once and announced once:
// one TransactionBilled and one TransactionStopped on the notification stream, with the
// reason of the stop that closed it, and the connector's totals hold each bill once.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/rest/rest_client.hpp"
#include "e2e/server_process.hpp"
#include "e2e/station_client.hpp"
#include "e2e/stream_recorder.hpp"
#include "e2e/stream_token.hpp"
#include "shared/json/json.hpp"

namespace radu::e2e {
namespace {

constexpr int kRaces = 40;

// The "data" member's `name` of a stream message, as text ("" when absent; numbers in
// their written form).
std::string data_member(const std::string& message, const std::string& name) {
  auto parsed = json::parse(message);
  if (!parsed || !parsed->is_object()) return {};
  const json::Value* data = parsed->as_object().find("data");
  if (!data || !data->is_object()) return {};
  const json::Value* v = data->as_object().find(name);
  if (!v || v->is_null()) return {};
  if (v->is_string()) return v->as_string();
  if (v->is_number()) return std::string(v->as_number().text());
  return {};
}

TEST(StopRace, AForceStopRacingTheStationsStopBillsAndAnnouncesTheSessionOnce) {
  TempDir dir;
  const unsigned short ws_port = free_port();
  const unsigned short api_port = free_port();
  const std::string secret = "e2e-race-secret-0123456789abcdef";
  ServerProcess server(RADU_SERVER_BINARY, {},
                       {{"XDG_CONFIG_HOME", dir.path().string()},
                        {"HOME", dir.path().string()},
                        {"OCPP_ADMIN_PASSWORD", "change-me-now"},
                        {"OCPP_JWT_SECRET", secret},
                        {"OCPP_API_PORT", std::to_string(api_port)},
                        {"OCPP_WS_PORT", std::to_string(ws_port)}});
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();
  const std::string db_path = database_below(dir.path());
  ASSERT_FALSE(db_path.empty()) << server.dump();
  const auto token = stream_token(api_port, "admin", "change-me-now", db_path, secret);
  ASSERT_TRUE(token) << token.error() << server.dump();
  StreamRecorder stream(api_port, *token, "charge_point_id=RACE-CP");

  StationClient st(ws_port, "RACE-CP", "ocpp1.6");
  ASSERT_NE(st.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})").find("Accepted"),
            std::string::npos);
  ASSERT_EQ(st.call("StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Available"})"), "{}");
  ASSERT_EQ(sql_value(db_path,
                      "UPDATE connectors SET price_per_kwh = 1000 WHERE charge_point_id = 'RACE-CP' "
                      "RETURNING price_per_kwh"),
            "1000");

  std::map<std::string, std::string> closed_by;  // transaction id → the stop reason stored
  int force_won = 0;
  for (int i = 0; i < kRaces; ++i) {
    const std::string started = st.call(
        "StartTransaction", R"({"connectorId":1,"idTag":"RACE","meterStart":1000,"timestamp":"2024-05-01T10:00:00Z"})");
    auto reply = json::parse(started);
    ASSERT_TRUE(reply && reply->is_object()) << started;
    const json::Value* id_value = reply->as_object().find("transactionId");
    ASSERT_TRUE(id_value && id_value->is_number()) << started;
    const std::string id(id_value->as_number().text());
    // The force stop closes at the last meter value, the station's stop at its own.
    ASSERT_EQ(st.call("MeterValues", R"({"connectorId":1,"transactionId":)" + id +
                                         R"(,"meterValue":[{"timestamp":"2024-05-01T10:10:00Z",)"
                                         R"("sampledValue":[{"value":"1500"}]}]})"),
              "{}");

    std::atomic<bool> go{false};
    RestAnswer forced;
    std::thread operator_side([&] {
      RestRequest request;
      request.method = "POST";
      request.target = "/api/v1/transactions/" + id + "/force-stop";
      request.headers["Authorization"] = "Bearer " + *token;
      while (!go.load()) std::this_thread::yield();
      forced = rest_call(api_port, request);
    });
    go.store(true);
    const std::string stopped =
        st.call("StopTransaction", R"({"transactionId":)" + id +
                                       R"(,"meterStop":2000,"timestamp":"2024-05-01T10:20:00Z","reason":"Local"})");
    operator_side.join();
    EXPECT_EQ(stopped, R"({"idTagInfo":{"status":"Accepted"}})");
    const std::string reason = sql_value(db_path, "SELECT stop_reason FROM transactions WHERE id = " + id);
    EXPECT_TRUE(reason == "ForceStop" || reason == "Local") << reason;
    // The force stop's answer says whether it closed the transaction.
    EXPECT_EQ(forced.status, reason == "ForceStop" ? 200 : 409) << forced.body;
    force_won += reason == "ForceStop" ? 1 : 0;
    closed_by[id] = reason;
    EXPECT_EQ(sql_value(db_path, "SELECT billing_status FROM transactions WHERE id = " + id), "Calculated");
  }
  // Every stop above was answered after its announcement; the heartbeat's event is
  // published after all of them.
  EXPECT_NE(st.call("Heartbeat", "{}").find("currentTime"), std::string::npos);
  ASSERT_TRUE(stream.wait_for("HeartbeatReceived")) << server.dump();

  std::map<std::string, int> billed;
  std::map<std::string, int> stopped;
  std::map<std::string, std::string> announced_reason;
  for (const auto& m : stream.messages()) {
    const std::string type = message_type(m);
    const std::string id = data_member(m, "transaction_id");
    if (type == "TransactionBilled") ++billed[id];
    if (type == "TransactionStopped") {
      ++stopped[id];
      announced_reason[id] = data_member(m, "reason");
    }
  }
  for (const auto& [id, reason] : closed_by) {
    EXPECT_EQ(billed[id], 1) << "transaction " << id;
    EXPECT_EQ(stopped[id], 1) << "transaction " << id;
    EXPECT_EQ(announced_reason[id], reason) << "transaction " << id;
  }
  EXPECT_EQ(billed.size(), closed_by.size());
  EXPECT_EQ(stopped.size(), closed_by.size());
  // Each bill counted once in the connector's totals.
  EXPECT_EQ(
      sql_value(db_path, "SELECT total_amount FROM connectors WHERE charge_point_id = 'RACE-CP' AND connector_id = 1"),
      sql_value(db_path, "SELECT SUM(total_cost) FROM transactions WHERE charge_point_id = 'RACE-CP'"));
  std::cout << "[ RACES    ] force stop closed " << force_won << " of " << kRaces << ", the station's stop "
            << kRaces - force_won << "\n";
}

}  // namespace
}  // namespace radu::e2e
