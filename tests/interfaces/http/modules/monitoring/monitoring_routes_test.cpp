// The monitoring routes over the real server, with the heartbeat monitor on the test's
// clock (now: 2025-03-07T12:00:00Z).
#include <gtest/gtest.h>

#include "../resource_fixture.hpp"
#include "interfaces/http/modules/monitoring/handlers.hpp"

namespace radu::http::testing {
namespace {

namespace mon = modules::monitoring;

void monitoring_routes(RouteTable& table, const ModuleContext& context) {
  auto monitor = application::charging::services::HeartbeatMonitor::create(
      context.inputs.repositories, context.inputs.session_registry, resource_clock());
  mon::add_routes(table, context, std::make_shared<const mon::MonitoringState>(mon::MonitoringState{monitor}));
}

class MonitoringRoutes : public ResourceFixture {
 protected:
  void SetUp() override { start_resources({&monitoring_routes}); }

  void station(const std::string& id, const std::string& status, const char* heartbeat) {
    sql("INSERT INTO charge_points (id, vendor, model, status, last_heartbeat, registered_at) "
        "VALUES (?, 'V', 'M', ?, ?, '2025-01-01T00:00:00+00:00')",
        {db::Value(id), db::Value(status), heartbeat ? db::Value(heartbeat) : db::Value()});
  }
  void connect(const std::string& id) {
    auto [sender, receiver] = application::charging::session::make_outbound_queue(1 << 20);
    registry()->register_session(id, std::move(sender), domain::OcppVersion::V16);
    receivers_.push_back(std::move(receiver));
  }
  std::vector<application::charging::session::OutboundReceiver> receivers_;
};

TEST_F(MonitoringRoutes, NoStoredChargePoints) {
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
  station("CP4", "Online", "2025-03-07T12:00:01.500+00:00");  // in the future
  connect("CP1");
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
  EXPECT_EQ(get_as_admin("/api/v1/monitoring/stats").body,
            R"({"success":true,"data":{"total":4,"online":1,"offline":3,"stale":2}})");
  EXPECT_EQ(get_as_admin("/api/v1/monitoring/online").body, R"({"success":true,"data":["CP1"]})");
}

// A read failure is an error answer (503, a storage failure), not a 200 that a client
// takes for success.
TEST_F(MonitoringRoutes, ReadFailureIsAnsweredWithStatus503) {
  connect("CP1");
  sql("DROP TABLE charge_points");
  for (const char* path : {"/api/v1/monitoring/heartbeats", "/api/v1/monitoring/stats"}) {
    auto r = get_as_admin(path);
    EXPECT_EQ(r.status, 503u) << path;
    EXPECT_TRUE(r.body.starts_with(R"({"success":false,"data":null,"error":"Validation: Database error: )")) << r.body;
  }
  EXPECT_EQ(get_as_admin("/api/v1/monitoring/online").body, R"({"success":true,"data":["CP1"]})");
}

}  // namespace
}  // namespace radu::http::testing
