// End-to-end: the OCPP 1.6 main road driven by the npm package ocpp-rpc in strict mode
// (every reply validated against the published schemas) against the real server, and
// the events of that road as the notification stream shows them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/rpc_station.hpp"
#include "e2e/server_process.hpp"
#include "e2e/stream_recorder.hpp"
#include "e2e/stream_token.hpp"

namespace radu::e2e {
namespace {

TEST(Ocpp16Rpc, StrictChargePointRunsTheMainRoad) {
  TempDir dir;
  const unsigned short api_port = free_port();
  const unsigned short ws_port = free_port();
  ServerProcess server(RADU_SERVER_BINARY, {},
                       {{"XDG_CONFIG_HOME", dir.path().string()},
                        {"HOME", dir.path().string()},
                        {"OCPP_ADMIN_PASSWORD", "change-me-now"},
                        {"OCPP_JWT_SECRET", "e2e-rpc-secret-0123456789abcdef"},
                        {"OCPP_API_PORT", std::to_string(api_port)},
                        {"OCPP_WS_PORT", std::to_string(ws_port)}});
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();
  const std::string db_path = database_below(dir.path());
  const auto token = stream_token(api_port, "admin", "change-me-now", db_path, "e2e-rpc-secret-0123456789abcdef");
  ASSERT_TRUE(token) << token.error() << server.dump();
  StreamRecorder stream(api_port, *token, "charge_point_id=RPC-CP");

  const ScriptResult station = run_rpc_station("driver.js", ws_port, "RPC-CP");
  EXPECT_EQ(station.status, 0) << station.output << "\n" << server.dump();
  EXPECT_NE(station.output.find("OK"), std::string::npos) << station.output;
  EXPECT_GE(server.count("Transaction billing calculated"), 1u) << server.dump();

  ASSERT_TRUE(stream.wait_for("TransactionStopped")) << server.dump();
  const auto types = stream.types();
  EXPECT_TRUE(
      holds_in_order(types, {"ChargePointConnected", "BootNotification", "HeartbeatReceived", "ConnectorStatusChanged",
                             "AuthorizationResult", "TransactionStarted", "AuthorizationResult", "MeterValuesReceived",
                             "MeterValuesReceived", "TransactionBilled", "TransactionStopped"}))
      << ::testing::PrintToString(types);
}

}  // namespace
}  // namespace radu::e2e
