// End-to-end over real WebSockets against the real server: stops sent again, tags that
// are known but not usable, station transaction ids used again after a reboot, exact kWh
// readings and connector numbers beyond 32 bits. One server serves every test here; each
// test uses charge point ids of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "e2e/server_process.hpp"
#include "e2e/station_client.hpp"
#include "e2e/stream_token.hpp"

namespace radu::e2e {
namespace {

// Runs one server process for the whole suite and checks it from three sides: the answers a
// StationClient gets over its WebSocket, the rows read straight from the server's database, and
// the lines in its captured output. The suite setup fills the static members, and the tests share
// them because gtest builds a new fixture object for each test. A test normally connects, calls
// boot to get a priced connector, sends its frames and then reads the stored rows through sql.
// Since the database and the output outlive a test, checks are narrowed by charge point id, tag or
// transaction id, or by a count taken beforehand.
class StationEdges : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    ws_port_ = free_port();
    server_ = std::make_unique<ServerProcess>(
        RADU_SERVER_BINARY, std::vector<std::string>{},
        std::map<std::string, std::string>{{"XDG_CONFIG_HOME", dir_->path().string()},
                                           {"HOME", dir_->path().string()},
                                           {"OCPP_ADMIN_PASSWORD", "change-me-now"},
                                           {"OCPP_API_PORT", std::to_string(free_port())},
                                           {"OCPP_WS_PORT", std::to_string(ws_port_)}});
    ASSERT_TRUE(server_->wait_for("🚀 All servers started.")) << server_->dump();
    // Set only after the start line was seen, so an empty path tells SetUp that the start or this
    // lookup failed. A failed assertion here leaves server_ set, so the pointer alone would not
    // show it.
    db_path_ = database_below(dir_->path());
    ASSERT_FALSE(db_path_.empty()) << server_->dump();
  }
  static void TearDownTestSuite() {
    // The process goes before the directory, because its home and configuration paths point into
    // it.
    server_.reset();
    dir_.reset();
  }
  void SetUp() override {
    if (!server_ || db_path_.empty()) GTEST_SKIP() << "the server did not start";
  }

  // A missing row or a failed open comes back as "<no row>" or "<open failed>", so a comparison
  // fails with readable text.
  static std::string sql(const std::string& statement) { return sql_value(db_path_, statement); }
  // A booted charge point with connector 1 priced at `price` per kWh.
  static void boot(StationClient& st, const std::string& id, bool v201, int price) {
    if (v201) {
      ASSERT_NE(st.call("BootNotification", R"({"reason":"PowerUp","chargingStation":{"model":"M","vendorName":"V"}})")
                    .find("Accepted"),
                std::string::npos);
      ASSERT_EQ(st.call("StatusNotification", R"({"timestamp":"2024-03-01T10:00:00Z","connectorStatus":"Available",)"
                                              R"("evseId":1,"connectorId":1})"),
                "{}");
    } else {
      ASSERT_NE(st.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})").find("Accepted"),
                std::string::npos);
      ASSERT_EQ(st.call("StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Available"})"), "{}");
    }
    // RETURNING makes the update yield a row that can be compared. It needs the connector reported
    // just above: with no connector row the result would be "<no row>" and the assertion would
    // fail.
    ASSERT_EQ(sql("UPDATE connectors SET price_per_kwh = " + std::to_string(price) + " WHERE charge_point_id = '" + id +
                  "' RETURNING price_per_kwh"),
              std::to_string(price));
  }
  // The expiry is pasted in as SQL text, so callers pass NULL or a timestamp with its own single
  // quotes.
  static void add_tag(const std::string& tag, const std::string& status, bool active, const std::string& expiry) {
    ASSERT_EQ(sql("INSERT INTO id_tags (id_tag, status, is_active, expiry_date, created_at, updated_at) VALUES ('" +
                  tag + "', '" + status + "', " + (active ? "TRUE" : "FALSE") + ", " + expiry +
                  ", '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00') RETURNING id_tag"),
              tag);
  }

  static std::unique_ptr<TempDir> dir_;
  static std::unique_ptr<ServerProcess> server_;
  static unsigned short ws_port_;
  static std::string db_path_;
};
std::unique_ptr<TempDir> StationEdges::dir_;
std::unique_ptr<ServerProcess> StationEdges::server_;
unsigned short StationEdges::ws_port_ = 0;
std::string StationEdges::db_path_;

std::string start16(int connector, const std::string& tag) {
  return R"({"connectorId":)" + std::to_string(connector) + R"(,"idTag":")" + tag +
         R"(","meterStart":1000,"timestamp":"2024-05-01T10:00:00Z"})";
}

// A stop whose billing failed for good (its connector is not on the charge point) is
// recorded as Failed; the stop sent again is answered alike and bills nothing more.
TEST_F(StationEdges, StopSentAgainAfterAFailedBillingIsNotBilledAgain) {
  StationClient st(ws_port_, "EDGE-16-STOP", "ocpp1.6");
  boot(st, "EDGE-16-STOP", false, 150);
  // boot reported connector 1 only, so connector 7 has no row to bill against, yet the start must
  // still return a transaction id.
  const std::string started = st.call("StartTransaction", start16(7, "EDGE-TAG"));
  ASSERT_NE(started.find(R"("transactionId":)"), std::string::npos) << started;
  // This charge point has a single transaction, so the query needs no further filter.
  const std::string id = sql("SELECT id FROM transactions WHERE charge_point_id = 'EDGE-16-STOP'");
  const std::string stop = R"({"transactionId":)" + id + R"(,"meterStop":3000,"timestamp":"2024-05-01T10:01:30Z"})";
  // Other tests write to the same output, so the line is counted from this baseline.
  const std::size_t failed_before = server_->count("Failed to calculate billing");
  EXPECT_EQ(st.call("StopTransaction", stop), R"({"idTagInfo":{"status":"Accepted"}})");
  EXPECT_EQ(sql("SELECT status || '/' || billing_status FROM transactions WHERE id = " + id), "Completed/Failed");
  EXPECT_TRUE(server_->wait_for("Failed to calculate billing", kE2ePatience, failed_before));
  EXPECT_EQ(st.call("StopTransaction", stop), R"({"idTagInfo":{"status":"Accepted"}})");
  // A heartbeat's line comes after every line of the second stop.
  const std::size_t heartbeats = server_->count("Heartbeat");
  EXPECT_NE(st.call("Heartbeat", "{}").find("currentTime"), std::string::npos);
  EXPECT_TRUE(server_->wait_for("Heartbeat", kE2ePatience, heartbeats));
  // One line from the first stop is expected. A second billing attempt would make the difference
  // 2.
  EXPECT_EQ(server_->count("Failed to calculate billing") - failed_before, 1u) << server_->dump();
}

// Known tags that are not usable start their transaction; the reply tells their status.
TEST_F(StationEdges, KnownUnusableTagsStartTransactionsAndGetTheirStatus) {
  add_tag("EDGE-BLOCKED", "Blocked", true, "NULL");
  // The status is Accepted and only the date is past, so the Expired answer has to come from the
  // date.
  add_tag("EDGE-EXPIRED", "Accepted", true, "'2020-01-01T00:00:00+00:00'");
  StationClient st16(ws_port_, "EDGE-16-TAGS", "ocpp1.6");
  boot(st16, "EDGE-16-TAGS", false, 150);
  const std::string reply = st16.call("StartTransaction", start16(1, "EDGE-BLOCKED"));
  EXPECT_TRUE(reply.starts_with(R"({"idTagInfo":{"status":"Blocked"},"transactionId":)")) << reply;
  // The prefix check above would also pass for id 0, so that value is ruled out here.
  EXPECT_EQ(reply.find(R"("transactionId":0})"), std::string::npos) << reply;

  StationClient st201(ws_port_, "EDGE-201-TAGS", "ocpp2.0.1");
  boot(st201, "EDGE-201-TAGS", true, 150);
  // The extra text goes in just before the closing brace, so it must begin with a comma.
  const auto event = [](const std::string& type, const std::string& extra) {
    return R"({"eventType":")" + type +
           R"(","timestamp":"2024-03-01T10:00:00Z","triggerReason":"Authorized",)"
           R"("seqNo":0,"transactionInfo":{"transactionId":"edge-x"},"evse":{"id":1,"connectorId":1})" +
           extra + "}";
  };
  EXPECT_EQ(
      st201.call("TransactionEvent", event("Started", R"(,"idToken":{"idToken":"EDGE-EXPIRED","type":"ISO14443"})")),
      R"({"idTokenInfo":{"status":"Expired"}})");
  EXPECT_EQ(
      st201.call(
          "TransactionEvent",
          event("Ended", R"(,"meterValue":[{"timestamp":"2024-03-01T10:00:00Z","sampledValue":[{"value":2000}]}])")),
      "{}");
  // The start carried no reading and counts from 0. The stop's 2000 has no unit and is taken as
  // Wh: 2 kWh at 150 is 300.
  EXPECT_EQ(sql("SELECT status || '/' || meter_stop || '/' || total_cost FROM transactions "
                "WHERE charge_point_id = 'EDGE-201-TAGS'"),
            "Completed/2000/300");
  // Both tags are the ones added above, so the transactions stored no further ones. EDGE-TAG
  // belongs to another test on this database and is left out, whatever the test order.
  EXPECT_EQ(sql("SELECT count(*) FROM id_tags WHERE id_tag LIKE 'EDGE-%' AND id_tag <> 'EDGE-TAG'"), "2");
}

// A station that reboots uses its transaction ids again: each use starts a transaction of
// its own. A kWh reading is taken exactly (1.005 kWh is 1005 Wh), and an Ended event
// without meter values stops at the last stored reading.
TEST_F(StationEdges, StationIdUsedAgainAfterARebootAndExactKwhReadings) {
  StationClient st(ws_port_, "EDGE-201-REUSE", "ocpp2.0.1");
  // At 1000 per kWh the cost equals the energy in Wh, so a reading off by 1 Wh shows in the total
  // too.
  boot(st, "EDGE-201-REUSE", true, 1000);
  // The reading is spliced in as written, so the server gets the exact digits. In binary floating
  // point 1.005 times 1000 falls just below 1005, and cutting it off would give 1004. An empty
  // reading leaves meterValue out.
  const auto event = [](const std::string& type, const std::string& meter) {
    std::string out = R"({"eventType":")" + type +
                      R"(","timestamp":"2024-03-01T10:00:00Z","triggerReason":"Authorized",)"
                      R"("seqNo":0,"transactionInfo":{"transactionId":"edge-1"},"evse":{"id":1,"connectorId":1})";
    if (!meter.empty()) {
      out += R"(,"meterValue":[{"timestamp":"2024-03-01T10:00:00Z","sampledValue":[{"value":)" + meter +
             R"(,"unitOfMeasure":{"unit":"kWh"}}]}])";
    }
    return out + "}";
  };
  EXPECT_EQ(st.call("TransactionEvent", event("Started", "0")), R"({"idTokenInfo":{"status":"Accepted"}})");
  EXPECT_EQ(st.call("TransactionEvent", event("Ended", "1.005")), "{}");
  EXPECT_EQ(st.call("TransactionEvent", event("Started", "1.005")), R"({"idTokenInfo":{"status":"Accepted"}})");
  // This stored reading, 4350 Wh, is where the Ended event without a meter value must stop.
  EXPECT_EQ(st.call("TransactionEvent", event("Updated", "4.35")), "{}");
  EXPECT_EQ(st.call("TransactionEvent", event("Ended", "")), "{}");
  // The engines name the aggregate differently. Both forms order by id, because the expected text
  // lists the sessions in sequence.
  const std::string sessions = e2e_on_postgres()
                                   ? "SELECT string_agg(meter_start || '-' || meter_stop || ':' || total_cost, ' ' "
                                     "ORDER BY id) FROM transactions WHERE charge_point_id = 'EDGE-201-REUSE'"
                                   : "SELECT group_concat(meter_start || '-' || meter_stop || ':' || total_cost, ' ') "
                                     "FROM (SELECT * FROM transactions WHERE charge_point_id = 'EDGE-201-REUSE' "
                                     "ORDER BY id)";
  // The second session runs from 1005 to 4350, so it is billed for 3345 Wh and not from zero.
  EXPECT_EQ(sql(sessions), "0-1005:1005 1005-4350:3345");
}

// The limit is the largest signed 32-bit number. Cut to 32 bits, 4294967295 would turn into -1 and
// 2147483648 into -2147483648, so both must be refused before anything is stored.
TEST_F(StationEdges, ConnectorIdsBeyond32BitsAreUnreadableAndNothingIsStored) {
  StationClient st(ws_port_, "EDGE-16-BIG", "ocpp1.6");
  boot(st, "EDGE-16-BIG", false, 150);
  // Only the end of the error frame is fixed here, since the message id in front changes with each
  // call.
  const std::string refused =
      R"(,"PropertyConstraintViolation","invalid value: number, expected a connector id of at most 2147483647",{}])";
  const std::string start =
      st.call("StartTransaction",
              R"({"connectorId":4294967295,"idTag":"T","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"})");
  EXPECT_TRUE(start.starts_with("[4,") && start.ends_with(refused)) << start;
  const std::string status =
      st.call("StatusNotification", R"({"connectorId":2147483648,"errorCode":"NoError","status":"Faulted"})");
  EXPECT_TRUE(status.starts_with("[4,") && status.ends_with(refused)) << status;
  // The count is checked beside the maximum because a number wrapped to a negative one would leave
  // the maximum at 1.
  EXPECT_EQ(sql("SELECT count(*) || '/' || max(connector_id) FROM connectors WHERE charge_point_id = 'EDGE-16-BIG'"),
            "1/1");
  EXPECT_EQ(sql("SELECT count(*) FROM transactions WHERE charge_point_id = 'EDGE-16-BIG'"), "0");
}

}  // namespace
}  // namespace radu::e2e
