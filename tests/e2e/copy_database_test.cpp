// End-to-end: `radu-server --copy-database-to` through the real binary, on the SQLite
// database a real server wrote (a station's transaction included), into a PostgreSQL
// database of the test's own.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/server_process.hpp"
#include "e2e/station_client.hpp"
#include "server/copy_command.hpp"
#include "support/postgres_cluster.hpp"

namespace radu::e2e {
namespace {

using radu::test::PostgresCluster;

// Runs the real server on SQLite, stores one transaction through a station, then runs the same
// binary as a copier into PostgreSQL. The order matters: a copy is first tried while the server
// holds the file, then the server is stopped, and only then can the copy succeed. A second copy
// with the same arguments must find the target filled, and a call without a URL must fail on its
// arguments alone. Exit codes tell the cases apart: 0 for done, 1 for a refused copy, 2 for wrong
// usage.
TEST(CopyDatabaseCommand, CopiesWhatAServerStoredAndRefusesASecondCopyOrAMissingUrl) {
  TempDir dir;
  const auto settings = dir.path() / "config.toml";
  // Kept in a variable because the station connects to it later; the API port is written straight
  // into the settings.
  const unsigned short ws_port = free_port();
  std::ofstream(settings) << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << free_port()
                          << "\nws_host = \"127.0.0.1\"\nws_port = " << ws_port
                          << "\n\n[database.sqlite]\npath = \"ocpp.db\"\n\n[security]\njwt_secret = "
                             "\"e2e-copy-jwt-secret-0123456789\"\n\n[admin]\npassword = \"copy-admin-password\"\n";
  const std::vector<std::string> config_args = {"--config", settings.string()};
  {
    ServerProcess server(RADU_SERVER_BINARY, config_args, {});
    ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();
    StationClient st(ws_port, "COPY-CP", "ocpp1.6");
    ASSERT_NE(st.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})").find("Accepted"),
              std::string::npos);
    const std::string started = st.call(
        "StartTransaction", R"({"connectorId":1,"idTag":"COPY","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"})");
    ASSERT_NE(started.find("transactionId"), std::string::npos) << started;
    // While the server runs, the copy is refused: it holds the file.
    ServerProcess early(RADU_SERVER_BINARY,
                        {"--config", settings.string(), "--copy-database-to",
                         PostgresCluster::shared().create_database()},
                        {});
    // This attempt has a database of its own, so it cannot fill the target used below.
    EXPECT_EQ(early.wait_exit(), 1) << early.dump();
    EXPECT_GE(early.find("stop the server before copying"), 0) << early.dump();
    server.signal(SIGTERM);
    // Fatal on failure, since every copy below needs the file released.
    ASSERT_EQ(server.wait_exit(), 0) << server.dump();
  }

  // The URL without its password, which comes from the environment.
  const std::string url = PostgresCluster::shared().create_database();
  const std::string bare = "postgres://" + std::string(PostgresCluster::kUser) + url.substr(url.rfind('@'));
  auto copy_args = config_args;
  copy_args.insert(copy_args.end(), {"--copy-database-to", bare});
  const std::map<std::string, std::string> env = {{"OCPP_DB_PASSWORD", PostgresCluster::kPassword}};
  {
    ServerProcess copy(RADU_SERVER_BINARY, copy_args, env);
    ASSERT_EQ(copy.wait_exit(), 0) << copy.dump();
    // The one row is the StartTransaction sent above.
    EXPECT_GE(copy.find("  transactions: 1 rows"), 0) << copy.dump();
    EXPECT_GE(copy.find("  users: 1 rows"), 0) << copy.dump();
    EXPECT_GE(copy.find(std::string(server::kCopyDoneText)), 0) << copy.dump();
    // The password arrives by environment and must not leak into the output.
    EXPECT_EQ(copy.count(PostgresCluster::kPassword), 0u) << copy.dump();
  }
  {
    // Arguments and environment are unchanged; only the filled target differs.
    ServerProcess again(RADU_SERVER_BINARY, copy_args, env);
    EXPECT_EQ(again.wait_exit(), 1) << again.dump();
    EXPECT_GE(again.find("already holds rows"), 0) << again.dump();
  }
  {
    ServerProcess usage(RADU_SERVER_BINARY, {"--copy-database-to"}, {});
    EXPECT_EQ(usage.wait_exit(), 2) << usage.dump();
    EXPECT_GE(usage.find("--copy-database-to URL"), 0) << usage.dump();
  }
}

}  // namespace
}  // namespace radu::e2e
