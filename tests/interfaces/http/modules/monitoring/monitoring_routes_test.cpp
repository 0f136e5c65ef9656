// The monitoring routes over the real server, with the heartbeat monitor on the test's
// clock (now: 2025-03-07T12:00:00Z).
#include <gtest/gtest.h>

#include "../resource_fixture.hpp"
#include "interfaces/http/modules/analytics/handlers.hpp"
#include "interfaces/http/modules/monitoring/handlers.hpp"

namespace radu::http::testing {
namespace {

namespace mon = modules::monitoring;

// Route builder handed to start_resources(). The monitor reads the router's own repositories and
// session registry, so rows and sessions added by a test are what the routes report, and it takes
// its time from resource_clock(), which makes the heartbeat ages exact numbers.
void monitoring_routes(RouteTable& table, const ModuleContext& context) {
  auto monitor = application::charging::services::HeartbeatMonitor::create(
      context.inputs.repositories, context.inputs.session_registry, resource_clock());
  mon::add_routes(table, context, std::make_shared<const mon::MonitoringState>(mon::MonitoringState{monitor}));
}

class MonitoringRoutes : public ResourceFixture {
 protected:
  void SetUp() override { start_resources({&monitoring_routes}); }

  // Stores a charge point whose heartbeat text goes into the column as given; a null pointer
  // becomes SQL NULL, meaning no heartbeat was ever recorded. Storing a row opens no session, so a
  // station is connected only after connect().
  void station(const std::string& id, const std::string& status, const char* heartbeat) {
    sql("INSERT INTO charge_points (id, vendor, model, status, last_heartbeat, registered_at) "
        "VALUES (?, 'V', 'M', ?, ?, '2025-01-01T00:00:00+00:00')",
        {db::Value(id), db::Value(status), heartbeat ? db::Value(heartbeat) : db::Value()});
  }
  // Opens a session in the registry without any socket and without needing a stored row. The
  // receiving end of the queue is kept in the fixture, so it lives as long as the test does.
  void connect(const std::string& id) {
    auto [sender, receiver] = application::charging::session::make_outbound_queue(1 << 20);
    registry()->register_session(id, std::move(sender), domain::OcppVersion::V16);
    receivers_.push_back(std::move(receiver));
  }
  std::vector<application::charging::session::OutboundReceiver> receivers_;
};

TEST_F(MonitoringRoutes, NoStoredChargePoints) {
  // A session without a row: the heartbeat list and the counts start from stored charge points and
  // stay empty, while the online list comes from the registry and names it.
  connect("GHOST");
  EXPECT_EQ(get_as_admin("/api/v1/monitoring/heartbeats").body, R"({"success":true,"data":[]})");
  EXPECT_EQ(get_as_admin("/api/v1/monitoring/stats").body,
            R"({"success":true,"data":{"total":0,"online":0,"offline":0,"stale":0}})");
  EXPECT_EQ(get_as_admin("/api/v1/monitoring/online").body, R"({"success":true,"data":["GHOST"]})");
}

TEST_F(MonitoringRoutes, AgesStaleLimitAndLiveSessions) {
  station("CP1", "Offline", "2025-03-07T11:50:00+00:00");     // 600 s: not stale
  station("CP2", "Online", "2025-03-07T11:49:59+00:00");      // 601 s: stale
  station("CP3", "Unknown", nullptr);                         // never: stale
  // The age is 1.5 s below zero and is reported as -1, so the fraction is cut towards zero, not
  // rounded down to -2. A negative age does not count as stale.
  station("CP4", "Online", "2025-03-07T12:00:01.500+00:00");  // in the future
  connect("CP1");
  // The status is the stored column and is_connected is the live session, and the two may
  // disagree: CP1 is stored as Offline yet connected, CP2 is stored as Online without a session.
  EXPECT_EQ(get_as_admin("/api/v1/monitoring/heartbeats").body,
            R"({"success":true,"data":[)"
            R"({"charge_point_id":"CP1","last_heartbeat":"2025-03-07T11:50:00+00:00",)"
            R"("last_seen":"2025-03-07T11:50:00+00:00","is_connected":true,"status":"Offline",)"
            R"("seconds_since_heartbeat":600},)"
            R"({"charge_point_id":"CP2","last_heartbeat":"2025-03-07T11:49:59+00:00",)"
            R"("last_seen":"2025-03-07T11:49:59+00:00","is_connected":false,"status":"Online",)"
            R"("seconds_since_heartbeat":601},)"
            R"({"charge_point_id":"CP3","last_heartbeat":null,"last_seen":null,"is_connected":false,)"
            R"("status":"Unknown","seconds_since_heartbeat":null},)"
            R"({"charge_point_id":"CP4","last_heartbeat":"2025-03-07T12:00:01.500+00:00",)"
            R"("last_seen":"2025-03-07T12:00:01.500+00:00","is_connected":false,"status":"Online",)"
            R"("seconds_since_heartbeat":-1}]})");
  // Online counts live sessions, not stored statuses: CP1 alone gives 1, and the other three of 4
  // are offline. Stale is counted independently of that: CP2 at 601 s and CP3 without a heartbeat
  // give 2.
  EXPECT_EQ(get_as_admin("/api/v1/monitoring/stats").body,
            R"({"success":true,"data":{"total":4,"online":1,"offline":3,"stale":2}})");
  EXPECT_EQ(get_as_admin("/api/v1/monitoring/online").body, R"({"success":true,"data":["CP1"]})");
}

// A read failure is an error answer (503, a storage failure), not a 200 that a client
// takes for success.
TEST_F(MonitoringRoutes, ReadFailureIsAnsweredWithStatus503) {
  connect("CP1");
  // Without the table both reads fail inside the database, while the server and the registry keep
  // working.
  sql("DROP TABLE charge_points");
  for (const char* path : {"/api/v1/monitoring/heartbeats", "/api/v1/monitoring/stats"}) {
    auto r = get_as_admin(path);
    EXPECT_EQ(r.status, 503u) << path;
    // The tail of the message is the database's own text, so the comparison stops at the fixed
    // prefix.
    EXPECT_TRUE(r.body.starts_with(R"({"success":false,"data":null,"error":"Validation: Database error: )")) << r.body;
  }
  // The online list needs no stored charge points, so it still answers after the table is gone.
  EXPECT_EQ(get_as_admin("/api/v1/monitoring/online").body, R"({"success":true,"data":["CP1"]})");
}

// Takes the same clock as the monitoring routes, so both modules compute the same age for a
// heartbeat.
void uptime_routes(RouteTable& table, const ModuleContext& context) {
  modules::analytics::add_routes(table, context, modules::analytics::analytics_state(context, resource_clock()));
}

class MonitoringAndUptimeRoutes : public MonitoringRoutes {
 protected:
  // Replaces the base SetUp instead of calling it, so the server is started once, with both sets
  // of routes.
  void SetUp() override { start_resources({&monitoring_routes, &uptime_routes}); }
};

// With a heartbeat interval of 900 s a healthy station whose heartbeat is 661 s old is
// Online in the record, in the heartbeat list and in the uptime report; one past two
// intervals (1,801 s) is Unavailable in all three.
TEST_F(MonitoringAndUptimeRoutes, StatusFollowsTheHeartbeatInterval) {
  // 661 s is beyond the 600 s at which the routes' own monitor starts to call a heartbeat stale,
  // but within two intervals of 900 s.
  station("HEALTHY", "Online", "2025-03-07T11:48:59+00:00");  // 661 s
  station("LATE", "Online", "2025-03-07T11:29:59+00:00");     // 1,801 s
  // Both stations have a session, so the difference in status can come only from the age of the
  // heartbeat.
  connect("HEALTHY");
  connect("LATE");
  // A second monitor, separate from the one inside the routes, which was created without an
  // interval argument. The two share the repositories, so its verdict reaches the routes through
  // the status column.
  auto monitor = application::charging::services::HeartbeatMonitor::create(
      repositories_, registry(), resource_clock(), async::steady_timers(), std::chrono::seconds(60),
      std::chrono::seconds(900));
  // Runs one check on the server's io_context and waits for it, so the statuses are written before
  // the reads below.
  ASSERT_TRUE(run_on_server(monitor->check_heartbeats()));

  EXPECT_EQ(scalar("SELECT status FROM charge_points WHERE id = 'HEALTHY'"), db::Value("Online"));
  EXPECT_EQ(scalar("SELECT status FROM charge_points WHERE id = 'LATE'"), db::Value("Unavailable"));
  EXPECT_EQ(get_as_admin("/api/v1/monitoring/heartbeats").body,
            R"({"success":true,"data":[)"
            R"({"charge_point_id":"HEALTHY","last_heartbeat":"2025-03-07T11:48:59+00:00",)"
            R"("last_seen":"2025-03-07T11:48:59+00:00","is_connected":true,"status":"Online",)"
            R"("seconds_since_heartbeat":661},)"
            R"({"charge_point_id":"LATE","last_heartbeat":"2025-03-07T11:29:59+00:00",)"
            R"("last_seen":"2025-03-07T11:29:59+00:00","is_connected":true,"status":"Unavailable",)"
            R"("seconds_since_heartbeat":1801}]})");
  // The totals are zero because no transactions were seeded.
  EXPECT_EQ(get_as_admin("/api/v1/analytics/station-uptime").body,
            R"({"success":true,"data":{"stations":[)"
            R"({"charge_point_id":"HEALTHY","vendor":"V","model":"M","status":"Online","is_connected":true,)"
            R"("last_heartbeat":"2025-03-07T11:48:59+00:00","seconds_since_heartbeat":661,)"
            R"("total_transactions":0,"total_energy_wh":0},)"
            R"({"charge_point_id":"LATE","vendor":"V","model":"M","status":"Unavailable","is_connected":true,)"
            R"("last_heartbeat":"2025-03-07T11:29:59+00:00","seconds_since_heartbeat":1801,)"
            R"("total_transactions":0,"total_energy_wh":0}]}})");
}

}  // namespace
}  // namespace radu::http::testing
