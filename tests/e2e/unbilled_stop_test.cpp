// End-to-end over real WebSockets against the real server, with the storage made to fail
// by a trigger inside the database (as a full disk fails a write; on PostgreSQL with the
// full disk's SQLSTATE):
// - a stop stored and answered whose bill the storage refused stays Pending, and is
//   billed once when the storage works again (the first successful write), its
//   connector's totals moved once;
// - a stop answered, its bill refused, then a SIGKILL: the next start bills it before any
//   station is admitted;
// - a 2.0.1 Started sent again on a new connection while its first copy waits in the
//   write batch (the database locked by another process) is one transaction, and the
//   copy is answered as the first.
#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "e2e/server_process.hpp"
#include "e2e/station_client.hpp"
#include "e2e/stream_token.hpp"

namespace radu::e2e {
namespace {

// A trigger that refuses every bill as a full disk refuses a write, in the server's engine
// (on PostgreSQL with the full disk's own SQLSTATE); "<no row>" once it is in place.
std::string refuse_bills(const std::string& db) {
  if (!e2e_on_postgres()) {
    return sql_value(db,
                     "CREATE TRIGGER refuse_bill BEFORE UPDATE OF billing_status ON transactions "
                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  }
  const std::string made = sql_value(db,
                                     "CREATE OR REPLACE FUNCTION refuse_bill() RETURNS trigger LANGUAGE plpgsql AS $$ "
                                     "BEGIN RAISE EXCEPTION 'database or disk is full' USING ERRCODE = 'disk_full'; "
                                     "END $$");
  if (made != "<no row>") return made;
  return sql_value(db,
                   "CREATE TRIGGER refuse_bill BEFORE UPDATE OF billing_status ON transactions "
                   "FOR EACH ROW EXECUTE FUNCTION refuse_bill()");
}
std::string allow_bills(const std::string& db) {
  return sql_value(db, e2e_on_postgres() ? "DROP TRIGGER refuse_bill ON transactions" : "DROP TRIGGER refuse_bill");
}

std::map<std::string, std::string> unbilled_env(const TempDir& dir, unsigned short ws_port) {
  return {{"XDG_CONFIG_HOME", dir.path().string()},
          {"HOME", dir.path().string()},
          {"OCPP_ADMIN_PASSWORD", "change-me-now"},
          {"OCPP_API_PORT", std::to_string(free_port())},
          {"OCPP_WS_PORT", std::to_string(ws_port)}};
}

std::string unbilled_start(StationClient& st, const std::string& timestamp) {
  const std::string reply = st.call(
      "StartTransaction", R"({"connectorId":1,"idTag":"TAG","meterStart":1000,"timestamp":")" + timestamp + R"("})");
  const auto at = reply.find(R"("transactionId":)");
  if (at == std::string::npos) return reply;
  const auto from = at + 16;
  return reply.substr(from, reply.find('}', from) - from);
}

std::string unbilled_stop(const std::string& id, int meter_stop) {
  return R"({"transactionId":)" + id + R"(,"meterStop":)" + std::to_string(meter_stop) +
         R"(,"timestamp":"2024-05-01T10:30:00Z"})";
}

TEST(UnbilledStops, AStopWhoseBillTheStorageRefusedIsBilledOnceAfterRecoveryAndAfterASigkill) {
  TempDir dir;
  const unsigned short ws_port = free_port();
  auto server = std::make_unique<ServerProcess>(RADU_SERVER_BINARY, std::vector<std::string>{},
                                                unbilled_env(dir, ws_port));
  ASSERT_TRUE(server->wait_for("🚀 All servers started.")) << server->dump();
  const std::string db = database_below(dir.path());
  ASSERT_FALSE(db.empty()) << server->dump();
  const auto stored = [&](const std::string& id) {
    return sql_value(
        db,
        "SELECT status || '/' || billing_status || '/' || COALESCE(CAST(total_cost AS TEXT), '-') FROM transactions "
        "WHERE id = " +
            id);
  };
  const auto totals = [&] {
    return sql_value(db,
                     "SELECT total_transaction_count || '/' || total_energy_wh FROM connectors "
                     "WHERE charge_point_id = 'UNBILLED-CP' AND connector_id = 1");
  };
  std::string first;
  std::string second;
  {
    StationClient st(ws_port, "UNBILLED-CP", "ocpp1.6");
    ASSERT_NE(st.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})").find("Accepted"),
              std::string::npos);
    ASSERT_EQ(st.call("StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Available"})"), "{}");
    ASSERT_EQ(sql_value(db, "UPDATE connectors SET price_per_kwh = 1000 WHERE charge_point_id = 'UNBILLED-CP' "
                            "RETURNING price_per_kwh"),
              "1000");
    first = unbilled_start(st, "2024-05-01T10:00:00Z");
    second = unbilled_start(st, "2024-05-01T10:01:00Z");
    ASSERT_NE(first, second);

    // The stop is stored and answered; its bill is not.
    ASSERT_EQ(refuse_bills(db), "<no row>");
    EXPECT_EQ(st.call("StopTransaction", unbilled_stop(first, 3000)), R"({"idTagInfo":{"status":"Accepted"}})");
    EXPECT_EQ(stored(first), "Completed/Pending/-");
    EXPECT_EQ(totals(), "0/0");

    // Room again: the next write that succeeds brings the sweep, which bills it once.
    ASSERT_EQ(allow_bills(db), "<no row>");
    EXPECT_NE(st.call("Heartbeat", "{}").find("currentTime"), std::string::npos);
    ASSERT_TRUE(server->wait_for("Unbilled stops swept")) << server->dump();
    EXPECT_EQ(stored(first), "Completed/Calculated/2000");
    EXPECT_EQ(totals(), "1/2000");

    // The second stop is answered, its bill refused, and the server killed before any
    // write succeeds again.
    ASSERT_EQ(refuse_bills(db), "<no row>");
    const std::size_t deferred = server->count("Transaction stop stored and acknowledged");
    EXPECT_EQ(st.call("StopTransaction", unbilled_stop(second, 5000)), R"({"idTagInfo":{"status":"Accepted"}})");
    EXPECT_TRUE(server->wait_for("Transaction stop stored and acknowledged", kE2ePatience, deferred));
    EXPECT_EQ(stored(second), "Completed/Pending/-");
  }
  server->signal(SIGKILL);
  (void)server->wait_exit();
  server.reset();
  ASSERT_EQ(allow_bills(db), "<no row>");

  server = std::make_unique<ServerProcess>(RADU_SERVER_BINARY, std::vector<std::string>{}, unbilled_env(dir, ws_port));
  ASSERT_TRUE(server->wait_for("🚀 All servers started.")) << server->dump();
  // Billed at start-up, before the listeners were bound.
  const long swept = server->find("Unbilled stops swept");
  ASSERT_GE(swept, 0) << server->dump();
  EXPECT_LT(swept, server->find("🚀 All servers started."));
  EXPECT_EQ(stored(second), "Completed/Calculated/4000");
  EXPECT_EQ(stored(first), "Completed/Calculated/2000");
  EXPECT_EQ(totals(), "2/6000");
  // The stop sent again after the restart (its answer taken as lost) changes nothing.
  StationClient st(ws_port, "UNBILLED-CP", "ocpp1.6");
  EXPECT_EQ(st.call("StopTransaction", unbilled_stop(second, 5000)), R"({"idTagInfo":{"status":"Accepted"}})");
  EXPECT_EQ(totals(), "2/6000");
}

std::string window_started(const std::string& message_id) {
  return R"([2,")" + message_id +
         R"(","TransactionEvent",{"eventType":"Started","timestamp":"2024-03-01T10:00:00Z","triggerReason":"Authorized",)"
         R"("seqNo":0,"transactionInfo":{"transactionId":"win-1"},"evse":{"id":1,"connectorId":1}}])";
}

TEST(UnbilledStops, AStartedResentWhileItsFirstCopyWaitsInTheWriteBatchIsOneTransaction) {
  TempDir dir;
  const unsigned short ws_port = free_port();
  ServerProcess server(RADU_SERVER_BINARY, {}, unbilled_env(dir, ws_port));
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();
  const std::string db = database_below(dir.path());
  ASSERT_FALSE(db.empty()) << server.dump();

  auto first = std::make_unique<StationClient>(ws_port, "WINDOW-CP", "ocpp2.0.1");
  ASSERT_NE(first->call("BootNotification", R"({"reason":"PowerUp","chargingStation":{"model":"M","vendorName":"V"}})")
                .find("Accepted"),
            std::string::npos);

  // Another process holds the database's write lock (on PostgreSQL, the lock of the
  // transactions table that every write of a row takes): the first copy's write waits in
  // its batch.
  auto other = open_test_database(db);
  ASSERT_TRUE(other) << other.error().to_string();
  if (e2e_on_postgres()) {
    ASSERT_TRUE(other->execute("BEGIN"));
    ASSERT_TRUE(other->execute("LOCK TABLE transactions IN EXCLUSIVE MODE"));
  } else {
    ASSERT_TRUE(other->execute("BEGIN IMMEDIATE"));
  }
  const std::size_t seen = server.count("V201 TransactionEvent");
  first->send_text(window_started("copy-1"));
  ASSERT_TRUE(server.wait_for("V201 TransactionEvent", kE2ePatience, seen)) << server.dump();
  // The station reconnects and sends the start again, its first answer not received.
  StationClient again(ws_port, "WINDOW-CP", "ocpp2.0.1");
  std::string reply;
  std::thread resend([&] { reply = again.call_frame(window_started("copy-2")); });
  const bool resent_seen = server.wait_for("V201 TransactionEvent", kE2ePatience, seen + 1);
  EXPECT_TRUE(other->execute("COMMIT"));
  resend.join();
  ASSERT_TRUE(resent_seen) << server.dump();
  // A write that waited past the busy time-out (a very slow machine) was refused as not
  // stored: the station sends it once more.
  if (reply.find("The transaction start could not be stored") != std::string::npos) {
    reply = again.call_frame(window_started("copy-2"));
  }
  EXPECT_EQ(reply, R"([3,"copy-2",{"idTokenInfo":{"status":"Accepted"}}])") << server.dump();
  EXPECT_EQ(sql_value(db, "SELECT COUNT(*) || '/' || MIN(status) FROM transactions WHERE charge_point_id = "
                          "'WINDOW-CP' AND station_transaction_id = 'win-1'"),
            "1/Active");
}

}  // namespace
}  // namespace radu::e2e
