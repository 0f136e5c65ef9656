// End-to-end: an OCPP 2.0.1 station driven by the npm package ocpp-rpc in strict mode
// (every request and reply validated against the published 2.0.1 schemas) against the
// real server over a real WebSocket, in the clear and over TLS.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/rpc_station.hpp"
#include "e2e/server_process.hpp"

namespace radu::e2e {
namespace {

class Ocpp201Rpc : public ::testing::TestWithParam<RpcTransport> {};

TEST_P(Ocpp201Rpc, StrictStationRunsBootTransactionReportsAndDataTransfer) {
  RpcSite site(GetParam());
  ServerProcess& server = site.server();
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();
  EXPECT_TRUE(server.wait_for("💓 Heartbeat monitor started")) << server.dump();
  EXPECT_TRUE(server.wait_for("📅 Reservation expiry task started")) << server.dump();

  const ScriptResult station = site.run("driver201.js", "RPC-201");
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

// The same run over ws:// and over wss://.
INSTANTIATE_TEST_SUITE_P(Transports, Ocpp201Rpc, ::testing::Values(RpcTransport::plain, RpcTransport::tls),
                         [](const auto& info) { return transport_name(info.param); });

}  // namespace
}  // namespace radu::e2e
