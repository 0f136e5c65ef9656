// What a settings reload applies in place and what needs a new run, and that the appliers
// are called for what they claim.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/reload.hpp"

namespace radu::server {
namespace {

// The appliers of a run as start-up registers them (their functions record the calls).
SettingsAppliers run_like_appliers(std::vector<std::string>& called) {
  SettingsAppliers appliers;
  const auto note = [&called](std::string name) {
    return [&called, name](const config::AppConfig&) { called.push_back(name); };
  };
  appliers.add({"heartbeat", {"server.heartbeat_interval"}, note("heartbeat")});
  appliers.add({"router",
                {"cors", "rate_limit.api_requests_per_minute", "rate_limit.login_attempts_per_minute"},
                note("router")});
  appliers.add({"ocpp", {"ws_auth", "rate_limit.ws_connections_per_minute"}, note("ocpp")});
  appliers.add({"log", {"logging"}, note("log")});
  appliers.add({"unknown tags", {"security.unknown_id_tags"}, note("unknown tags")});
  appliers.add({"certificates",
                {"tls.cert_file", "tls.client_ca_file", "tls.key_file"},
                note("certificates"),
                /*every_reload=*/true});
  return appliers;
}

TEST(SettingsReloadPlan, LiveChangesApplyInPlaceAndListenersDatabaseAndUnclaimedKeysRestart) {
  struct Case {
    const char* what;
    std::function<void(config::AppConfig&)> change;
    std::vector<std::string> changed;
    std::vector<std::string> restart;
    std::vector<std::string> called;  // in place only
  };
  const std::vector<Case> cases = {
      {"nothing", [](config::AppConfig&) {}, {}, {}, {"certificates"}},
      {"heartbeat interval",
       [](config::AppConfig& c) { c.server.heartbeat_interval = 120; },
       {"server.heartbeat_interval"},
       {},
       {"heartbeat", "certificates"}},
      {"cors and ws_auth",
       [](config::AppConfig& c) {
         c.cors.allowed_origins = {"https://ops.example"};
         c.ws_auth.mode = "basic";
       },
       {"cors.allowed_origins", "ws_auth.mode"},
       {},
       {"router", "ocpp", "certificates"}},
      {"rate limits",
       [](config::AppConfig& c) {
         c.rate_limit.api_requests_per_minute = 7;
         c.rate_limit.ws_connections_per_minute = 9;
       },
       {"rate_limit.api_requests_per_minute", "rate_limit.ws_connections_per_minute"},
       {},
       {"router", "ocpp", "certificates"}},
      {"log level",
       [](config::AppConfig& c) { c.logging.level = "warn"; },
       {"logging.level"},
       {},
       {"log", "certificates"}},
      {"unknown ID tags",
       [](config::AppConfig& c) { c.security.unknown_id_tags = "reject"; },
       {"security.unknown_id_tags"},
       {},
       {"unknown tags", "certificates"}},
      // Renewed certificates under new paths load in place; a listener's TLS switched on
      // or off needs a new run.
      {"certificate files",
       [](config::AppConfig& c) {
         c.tls.cert_file = "b.pem";
         c.tls.key_file = "b.key";
         c.tls.client_ca_file = "ca2.pem";
       },
       {"tls.cert_file", "tls.client_ca_file", "tls.key_file"},
       {},
       {"certificates"}},
      {"TLS on the REST listener",
       [](config::AppConfig& c) { c.tls.api = true; },
       {"tls.api"},
       {"tls.api"},
       {}},
      {"ws port", [](config::AppConfig& c) { c.server.ws_port = 9100; }, {"server.ws_port"}, {"server.ws_port"}, {}},
      {"api host beside a live change",
       [](config::AppConfig& c) {
         c.server.api_host = "127.0.0.1";
         c.server.heartbeat_interval = 60;
       },
       {"server.api_host", "server.heartbeat_interval"},
       {"server.api_host"},
       {}},
      {"database file",
       [](config::AppConfig& c) { c.database.sqlite.path = "/elsewhere/ocpp.db"; },
       {"database.sqlite.path"},
       {"database.sqlite.path"},
       {}},
      {"database pool",
       [](config::AppConfig& c) { c.database.pool.max_connections = 3; },
       {"database.pool.max_connections"},
       {"database.pool.max_connections"},
       {}},
      // Read only when a run starts: no applier claims it, so it is never left unapplied.
      {"JWT expiry",
       [](config::AppConfig& c) { c.security.jwt_expiration_hours = 2; },
       {"security.jwt_expiration_hours"},
       {"security.jwt_expiration_hours"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> called;
    const SettingsAppliers appliers = run_like_appliers(called);
    const config::AppConfig running;
    config::AppConfig next = running;
    c.change(next);
    const ReloadPlan plan = plan_reload(running, next, appliers);
    EXPECT_EQ(plan.changed, c.changed);
    EXPECT_EQ(plan.restart, c.restart);
    if (plan.in_place()) appliers.apply(next, plan.changed);
    EXPECT_EQ(called, c.called);
  }
}

TEST(SettingsReloadPlan, KeysMatchWholeSegments) {
  EXPECT_TRUE(key_within("database.pool.max_connections", "database"));
  EXPECT_TRUE(key_within("cors", "cors"));
  EXPECT_FALSE(key_within("database_extra", "database"));
  EXPECT_FALSE(key_within("server.ws_port", "server.ws"));
  EXPECT_EQ(joined_keys({"a.b", "c"}), "a.b, c");
}

}  // namespace
}  // namespace radu::server
