// End-to-end: the OCPP 1.6 main road driven by the npm package ocpp-rpc in strict mode
// (every reply validated against the published schemas) against the real server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "e2e/server_process.hpp"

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
                        {"OCPP_API_PORT", std::to_string(api_port)},
                        {"OCPP_WS_PORT", std::to_string(ws_port)}});
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();

  const std::filesystem::path here = std::filesystem::path(__FILE__).parent_path() / "ocpp_rpc";
  const std::filesystem::path work = std::filesystem::temp_directory_path() / "radu_e2e_ocpp_rpc";
  const std::string cmd = "bash '" + (here / "run.sh").string() + "' '" + work.string() +
                          "' ws://127.0.0.1:" + std::to_string(ws_port) + "/ocpp RPC-CP 2>&1";
  std::string output;
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[4096];
  while (auto n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << output << "\n" << server.dump();
  EXPECT_NE(output.find("OK"), std::string::npos) << output;
  EXPECT_GE(server.count("Transaction billing calculated"), 1u) << server.dump();
}

}  // namespace
}  // namespace radu::e2e
