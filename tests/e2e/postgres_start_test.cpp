// End-to-end: the real server started on PostgreSQL (the test process's own server):
// it serves with its URL logged masked and its pool's settings in force; a database it
// cannot reach, a refused password and a missing token secret each stop the start with
// their cause, and the password appears in no output line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/server_process.hpp"
#include "e2e/station_client.hpp"
#include "support/postgres_cluster.hpp"

namespace radu::e2e {
namespace {

using test::PostgresCluster;

constexpr const char* kPgStartSecret = "e2e-postgres-secret-0123456789abcdef";

struct PgStartSettings {
  std::uint16_t port = 0;
  std::string database;
  std::string extra;  // appended
};

std::filesystem::path write_pg_settings(const TempDir& dir, unsigned short api_port, unsigned short ws_port,
                                        const PgStartSettings& s) {
  const auto path = dir.path() / "config.toml";
  std::ofstream(path) << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << api_port
                      << "\nws_host = \"127.0.0.1\"\nws_port = " << ws_port
                      << "\n\n[database]\ndriver = \"postgres\"\n\n[database.postgres]\nhost = \"127.0.0.1\"\nport = "
                      << s.port << "\nusername = \"" << PostgresCluster::kUser << "\"\ndatabase = \"" << s.database
                      << "\"\n\n[admin]\npassword = \"pg-start-admin-password\"\n"
                      << s.extra;
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return path;
}

std::string pg_database_name(const std::string& url) { return url.substr(url.rfind('/') + 1); }

bool pg_output_holds(const ServerProcess& server, const std::string& text) {
  for (const auto& line : server.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(PostgresStart, ServesWithTheUrlMaskedAndThePoolSettingsInForce) {
  auto& cluster = PostgresCluster::shared();
  const std::string url = cluster.create_database();
  TempDir dir;
  const unsigned short api_port = free_port();
  const unsigned short ws_port = free_port();
  const auto settings = write_pg_settings(
      dir, api_port, ws_port,
      {cluster.port(), pg_database_name(url), "\n[database.pool]\nmin_connections = 3\nmax_connections = 4\n"});
  ServerProcess server(RADU_SERVER_BINARY, {"--config", settings.string()},
                       {{"HOME", dir.path().string()},
                        {"OCPP_DB_PASSWORD", PostgresCluster::kPassword},
                        {"OCPP_JWT_SECRET", kPgStartSecret}});
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();
  const std::string masked = "postgres://" + std::string(PostgresCluster::kUser) + ":****@127.0.0.1:" +
                             std::to_string(cluster.port()) + "/" + pg_database_name(url);
  EXPECT_TRUE(pg_output_holds(server, "Database: " + masked)) << server.dump();
  EXPECT_FALSE(pg_output_holds(server, PostgresCluster::kPassword)) << server.dump();
  // The schema is there, the first administrator too, and the pool holds its minimum of
  // sessions and never more than its maximum.
  EXPECT_EQ(sql_value(url, "SELECT count(*) FROM users WHERE username = 'admin'"), "1");
  const std::string sessions = sql_value(
      url, "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + pg_database_name(url) +
               "' AND pid <> pg_backend_pid()");
  EXPECT_GE(std::stoi(sessions), 3) << server.dump();
  EXPECT_LE(std::stoi(sessions), 4) << server.dump();
  // A station's boot reaches the database.
  {
    StationClient station(ws_port, "PG-CP", "ocpp1.6");
    EXPECT_NE(station.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})")
                  .find("Accepted"),
              std::string::npos);
  }
  EXPECT_EQ(sql_value(url, "SELECT count(*) FROM charge_points WHERE id = 'PG-CP'"), "1");
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait_exit(), 0) << server.dump();
}

// Each start that cannot go on: the exit is a failure, the cause is named, the
// password is shown in no line.
TEST(PostgresStart, StartsThatCannotGoOnStopWithTheirCause) {
  auto& cluster = PostgresCluster::shared();
  const std::string url = cluster.create_database();
  struct Case {
    const char* name;
    std::uint16_t port;
    const char* password;
    const char* secret;  // empty: none configured
    const char* cause;
  };
  const Case cases[] = {
      {"nothing listens on the port", free_port(), PostgresCluster::kPassword, kPgStartSecret, "Connection refused"},
      {"the password is refused", cluster.port(), "not-the-password-123", kPgStartSecret,
       "password authentication failed"},
      {"no token secret", cluster.port(), PostgresCluster::kPassword, "", "JWT secret must be configured"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto settings = write_pg_settings(dir, free_port(), free_port(), {c.port, pg_database_name(url), ""});
    std::map<std::string, std::string> env = {{"HOME", dir.path().string()}, {"OCPP_DB_PASSWORD", c.password}};
    if (*c.secret) env.emplace("OCPP_JWT_SECRET", c.secret);
    ServerProcess server(RADU_SERVER_BINARY, {"--config", settings.string()}, env);
    const auto code = server.wait_exit();
    ASSERT_TRUE(code.has_value()) << server.dump();
    EXPECT_NE(*code, 0) << server.dump();
    EXPECT_TRUE(pg_output_holds(server, c.cause)) << server.dump();
    EXPECT_FALSE(pg_output_holds(server, c.password)) << server.dump();
    EXPECT_FALSE(pg_output_holds(server, "All servers started")) << server.dump();
  }
}

}  // namespace
}  // namespace radu::e2e
