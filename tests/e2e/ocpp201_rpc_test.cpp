// End-to-end: an OCPP 2.0.1 station driven by the npm package ocpp-rpc in strict mode
// (every request and reply validated against the published 2.0.1 schemas) against the
// real server over a real WebSocket.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/rpc_station.hpp"
#include "e2e/server_process.hpp"

namespace radu::e2e {
namespace {

TEST(Ocpp201Rpc, StrictStationRunsBootTransactionReportsAndDataTransfer) {
  TempDir dir;
  const unsigned short api_port = free_port();
  const unsigned short ws_port = free_port();
  ServerProcess server(RADU_SERVER_BINARY, {},
                       {{"XDG_CONFIG_HOME", dir.path().string()},
                        {"HOME", dir.path().string()},
                        {"OCPP_ADMIN_PASSWORD", "change-me-now"},
                        {"OCPP_API_PORT", std::to_string(api_port)},
                        {"OCPP_WS_PORT", std::to_string(ws_port)}});
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();
  EXPECT_TRUE(server.wait_for("💓 Heartbeat monitor started")) << server.dump();
  EXPECT_TRUE(server.wait_for("📅 Reservation expiry task started")) << server.dump();

  const ScriptResult station = run_rpc_station("driver201.js", ws_port, "RPC-201");
  EXPECT_EQ(station.status, 0) << station.output << "\n" << server.dump();
  EXPECT_NE(station.output.find("OK"), std::string::npos) << station.output;
  EXPECT_EQ(server.count("V201: Transaction billing calculated"), 1u) << server.dump();
  // The driver's report was not asked for: answered, and not kept.
  EXPECT_EQ(server.count("V201 NotifyReport complete — full report assembled"), 0u) << server.dump();
  EXPECT_GE(server.count("V201 NotifyReport dropped: no report was requested under its request id"), 1u)
      << server.dump();
  EXPECT_EQ(server.count("V201 device event: Connector / Problem = Faulted"), 1u) << server.dump();

  server.signal(SIGTERM);
  EXPECT_EQ(server.wait_exit(), 0) << server.dump();
  EXPECT_GE(server.count("💓 Heartbeat monitor stopped"), 1u) << server.dump();
}

}  // namespace
}  // namespace radu::e2e
