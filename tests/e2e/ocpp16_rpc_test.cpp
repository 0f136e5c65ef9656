// End-to-end: the OCPP 1.6 main road driven by the npm package ocpp-rpc in strict mode
// (every reply validated against the published schemas) against the real server, in the
// clear and over TLS, and the events of that road as the notification stream shows them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/rpc_station.hpp"
#include "e2e/server_process.hpp"
#include "e2e/stream_recorder.hpp"
#include "e2e/stream_token.hpp"

namespace radu::e2e {
namespace {

class Ocpp16Rpc : public ::testing::TestWithParam<RpcTransport> {};

TEST_P(Ocpp16Rpc, StrictChargePointRunsTheMainRoad) {
  RpcSite site(GetParam());
  ServerProcess& server = site.server();
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();
  const auto token =
      stream_token(site.api_port, "admin", RpcSite::kAdminPassword, site.database(), RpcSite::kJwtSecret);
  ASSERT_TRUE(token) << token.error() << server.dump();
  StreamRecorder stream(site.api_port, *token, "charge_point_id=RPC-CP");

  const ScriptResult station = site.run("driver.js", "RPC-CP");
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

// The same road over ws:// and over wss://.
INSTANTIATE_TEST_SUITE_P(Transports, Ocpp16Rpc, ::testing::Values(RpcTransport::plain, RpcTransport::tls),
                         [](const auto& info) { return transport_name(info.param); });

}  // namespace
}  // namespace radu::e2e
