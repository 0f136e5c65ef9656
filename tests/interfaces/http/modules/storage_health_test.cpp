// /health fed by every write, and the reports a failing store could not keep, over
// loopback with the real OCPP handling and REST routes on one temporary database. The
// storage refuses writes through a trigger that fails them as a full disk would.
//
// - A REST write the storage refuses (a user, an id tag, an API key, a station password)
//   turns /health degraded with its cause, as a station's write does; the next write that
//   succeeds ends it.
// - A Heartbeat and a StatusNotification answered while the store fails are kept (the
//   latest per station and per connector) and written by the recovery sweep that the first
//   successful write starts, so the stored state is the station's after the outage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/transactions/unbilled_sweep.hpp"
#include "commands/command_routes_fixture.hpp"

namespace radu::http::testing {
namespace {

using beast::http::verb;

class StorageHealth : public CommandRoutesFixture {
 protected:
  // Schema changes (the triggers that play the full disk) on a connection of their own, in
  // autocommit: a pooled one may still be inside the snapshot of a read that just answered.
  void ddl(const std::string& statement) {
    if (!ddl_) {
      auto opened = db::connect_database_blocking(dir_.url(), db::PoolOptions{});
      ASSERT_TRUE(opened) << opened.error().to_string();
      ddl_ = std::make_unique<db::DbConnection>(std::move(*opened));
    }
    auto r = ddl_->run_blocking([&](db::Connection& c) { return c.execute(statement); });
    ASSERT_TRUE(r) << statement << ": " << r.error().to_string();
  }
  void TearDown() override {
    if (ddl_) (void)ddl_->close_blocking();
    CommandRoutesFixture::TearDown();
  }
  std::unique_ptr<db::DbConnection> ddl_;
};

TEST_F(StorageHealth, RestWritesRefusedByStorageTurnHealthDegradedUntilAWriteSucceeds) {
  struct Case {
    const char* what;
    const char* refuse;  // the trigger's event
    verb method;
    std::string target;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"user", "INSERT ON users", verb::post, "/api/v1/users",
       R"({"username":"newuser","email":"new@example.com","password":"password123"})"},
      {"id tag", "INSERT ON id_tags", verb::post, "/api/v1/id-tags", R"({"id_tag":"TAG-H"})"},
      {"API key", "INSERT ON api_keys", verb::post, "/api/v1/api-keys", R"({"name":"ci","scopes":[]})"},
      {"station password", "UPDATE ON charge_points", verb::put, "/api/v1/charge-points/CP9/password",
       R"({"password":"station-secret-1"})"},
  };
  start_commands();
  const std::string admin = bearer(Role::Admin);
  ASSERT_EQ(post_json("/api/v1/charge-points", R"({"id":"CP9","num_connectors":1})", "application/json",
                      {{"Authorization", admin}})
                .status,
            201u);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(get("/health").status, 200u);
    ddl(std::string("CREATE TRIGGER refuse_rest BEFORE ") + c.refuse +
        " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    const Reply refused =
        send(c.method, c.target, c.body, {{"Authorization", admin}, {"Content-Type", "application/json"}});
    ddl("DROP TRIGGER refuse_rest");
    EXPECT_EQ(refused.status, 503u) << refused.body;
    const Reply health = get("/health");
    EXPECT_EQ(health.status, 503u) << health.body;
    EXPECT_NE(health.body.find(R"("status":"degraded")"), std::string::npos) << health.body;
    EXPECT_NE(health.body.find("database or disk is full"), std::string::npos) << health.body;
    // Room again: a write that succeeds ends the failure.
    const Reply stored = post_json("/api/v1/id-tags", R"({"id_tag":"OK-)" + std::to_string(++n) + R"("})",
                                   "application/json", {{"Authorization", admin}});
    EXPECT_EQ(stored.status, 201u) << stored.body;
    EXPECT_EQ(get("/health").status, 200u);
  }
}

TEST_F(StorageHealth, StatusAndHeartbeatAnsweredOnAFailingStoreAreWrittenByTheRecoverySweep) {
  start_commands();
  // The run's recovery sweep, wired as start-up wires it.
  auto sweeper = application::transactions::UnbilledSweeper::create(repositories_, service_, events_);
  db_->write_health()->on_recovered(
      [weak = std::weak_ptr<application::transactions::UnbilledSweeper>(sweeper), ex = ioc_.get_executor()] {
        if (auto s = weak.lock()) s->request(ex);
      });
  const std::string admin = bearer(Role::Admin);

  Station cp(ws_port_, "CP1", "ocpp1.6");
  ASSERT_TRUE(connected("CP1"));
  cp.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})");
  cp.call("StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Available"})");
  cp.call("StatusNotification", R"({"connectorId":2,"errorCode":"NoError","status":"Available"})");
  exec("UPDATE charge_points SET last_heartbeat = '2020-01-01T00:00:00+00:00' WHERE id = 'CP1'");
  const auto stored_state = [&] {
    return sql("SELECT GROUP_CONCAT(connector_id || '=' || status, ',') FROM "
               "(SELECT connector_id, status FROM connectors WHERE charge_point_id = 'CP1' ORDER BY connector_id)") +
           "|" + sql("SELECT CASE WHEN last_heartbeat > '2021' THEN 'beat' ELSE 'old' END FROM charge_points");
  };
  ASSERT_EQ(stored_state(), "1=Available,2=Available|old");

  // The disk is full: every report is answered, none is stored.
  ddl("CREATE TRIGGER full_connectors BEFORE UPDATE ON connectors "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  ddl("CREATE TRIGGER full_points BEFORE UPDATE ON charge_points "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  cp.call("StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Preparing"})");
  cp.call("StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Charging"})");
  cp.call("StatusNotification", R"({"connectorId":2,"errorCode":"NoError","status":"Unavailable"})");
  cp.call("Heartbeat", "{}");
  EXPECT_EQ(stored_state(), "1=Available,2=Available|old");
  EXPECT_EQ(service_->unstored_reports(), 3u);  // the latest of each connector, one heartbeat
  EXPECT_EQ(get("/health").status, 503u);

  // Room again: the first write that succeeds starts the sweep, which stores the latest.
  ddl("DROP TRIGGER full_connectors");
  ddl("DROP TRIGGER full_points");
  ASSERT_EQ(
      post_json("/api/v1/id-tags", R"({"id_tag":"AFTER"})", "application/json", {{"Authorization", admin}}).status,
      201u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (service_->unstored_reports() != 0u && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(service_->unstored_reports(), 0u);
  EXPECT_EQ(stored_state(), "1=Charging,2=Unavailable|beat");
  EXPECT_EQ(get("/health").status, 200u);
}

}  // namespace
}  // namespace radu::http::testing
