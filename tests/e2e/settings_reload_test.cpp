// End-to-end: SIGHUP reloads of the real radu-server with a fleet connected. A refused
// file changes nothing; a change that can apply live (the heartbeat interval) is applied
// in place with every station and the notification stream kept; a change of a listener's
// address restarts the run and the log names it.
#include <gtest/gtest.h>

#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/faults/fault_support.hpp"
#include "e2e/server_process.hpp"
#include "e2e/stream_recorder.hpp"
#include "e2e/stream_token.hpp"

namespace radu::e2e {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

constexpr const char* kReloadStarted = "🚀 All servers started.";
constexpr const char* kReloadSecret = "e2e-reload-secret-0123456789abcdef";
constexpr std::size_t kFleet = 50;

std::string reload_health(unsigned short port) {
  asio::io_context ctx;
  asio::ip::tcp::socket socket(ctx);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  beast::http::request<beast::http::empty_body> req{beast::http::verb::get, "/health", 11};
  req.set(beast::http::field::host, "127.0.0.1");
  beast::http::write(socket, req);
  beast::flat_buffer buffer;
  beast::http::response<beast::http::string_body> res;
  beast::http::read(socket, buffer, res);
  return res.body();
}

class SettingsReload : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env() const {
    return {{"XDG_CONFIG_HOME", dir_.path().string()},    {"HOME", dir_.path().string()},
            {"OCPP_ADMIN_PASSWORD", "change-me-now"},     {"OCPP_JWT_SECRET", kReloadSecret},
            {"OCPP_API_PORT", std::to_string(api_port_)}, {"OCPP_WS_PORT", std::to_string(ws_port_)}};
  }
  std::filesystem::path config_file() const { return dir_.path() / "kovalta-csms" / "config.toml"; }
  std::string settings_text() const {
    std::ifstream in(config_file(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void write_settings(const std::string& text) const {
    std::ofstream out(config_file(), std::ios::binary | std::ios::trunc);
    out << text;
  }
  // The settings file with the line `from` replaced by `to`.
  void replace_setting(const std::string& from, const std::string& to) const {
    std::string text = settings_text();
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << "\n" << text;
    text.replace(at, from.size(), to);
    write_settings(text);
  }

  TempDir dir_;
  unsigned short api_port_ = free_port();
  unsigned short ws_port_ = free_port();
};

// Every station of the fleet answers a Heartbeat on the socket it booted on.
void expect_fleet_answers(std::vector<std::unique_ptr<faults::SyncStation>>& fleet, const ServerProcess& server) {
  for (std::size_t i = 0; i < fleet.size(); ++i) {
    const auto beat = fleet[i]->call("Heartbeat", "{}");
    EXPECT_TRUE(beat.ok()) << "station " << i << ": " << beat.payload << "\n" << server.dump();
  }
}

TEST_F(SettingsReload, FiftyStationsAndAStreamStayThroughARefusedAndAHeartbeatIntervalReload) {
  ServerProcess server(RADU_SERVER_BINARY, {}, env());
  ASSERT_TRUE(server.wait_for(kReloadStarted)) << server.dump();
  const auto token = stream_token(api_port_, "admin", "change-me-now", database_below(dir_.path()), kReloadSecret);
  ASSERT_TRUE(token) << token.error() << server.dump();
  StreamRecorder stream(api_port_, *token, "event_types=boot_notification");

  std::vector<std::unique_ptr<faults::SyncStation>> fleet;
  for (std::size_t i = 0; i < kFleet; ++i) {
    fleet.push_back(std::make_unique<faults::SyncStation>(ws_port_, "RELOAD-" + std::to_string(i)));
    const auto boot = fleet.back()->call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})");
    ASSERT_TRUE(boot.ok()) << boot.payload << server.dump();
    EXPECT_NE(boot.payload.find(R"("interval":300)"), std::string::npos) << boot.payload;
  }
  ASSERT_TRUE(stream.wait_for("BootNotification", kFleet)) << server.dump();
  EXPECT_NE(reload_health(api_port_).find(R"("connected_charge_points":50)"), std::string::npos);

  // A file that is refused (a key the settings do not have): nothing changes.
  const std::string good = settings_text();
  replace_setting("heartbeat_interval = 300", "heartbeat_interval = 120\nheartbeat_intervall = 120");
  server.signal(SIGHUP);
  ASSERT_TRUE(server.wait_for("Settings not loaded, keeping the previous settings: ")) << server.dump();
  expect_fleet_answers(fleet, server);
  const auto kept = fleet[0]->call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})");
  EXPECT_NE(kept.payload.find(R"("interval":300)"), std::string::npos) << kept.payload;

  // The heartbeat interval alone: applied in place, told by the next BootNotification.
  write_settings(good);
  replace_setting("heartbeat_interval = 300", "heartbeat_interval = 120");
  server.signal(SIGHUP);
  ASSERT_TRUE(server.wait_for("Settings reloaded in place; changed: server.heartbeat_interval")) << server.dump();
  expect_fleet_answers(fleet, server);
  const auto told = fleet[1]->call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})");
  EXPECT_NE(told.payload.find(R"("interval":120)"), std::string::npos) << told.payload;
  EXPECT_NE(reload_health(api_port_).find(R"("connected_charge_points":50)"), std::string::npos);

  // The stream saw both boots after the reloads: it was never closed.
  EXPECT_TRUE(stream.wait_for("BootNotification", kFleet + 2)) << server.dump();
  EXPECT_EQ(stream.close_code(), 0u);
  EXPECT_EQ(server.count(kReloadStarted), 1u) << server.dump();
  EXPECT_EQ(server.count("Shutting down"), 0u) << server.dump();
  EXPECT_EQ(server.count("Connection closing due to server shutdown"), 0u) << server.dump();

  fleet.clear();
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait_exit(), 0) << server.dump();
}

// A listener's address needs a new run: the log names the key, the run restarts and serves.
TEST_F(SettingsReload, AListenerAddressChangeRestartsAndTheLogNamesIt) {
  ServerProcess server(RADU_SERVER_BINARY, {}, env());
  ASSERT_TRUE(server.wait_for(kReloadStarted)) << server.dump();
  replace_setting(R"(api_host = "0.0.0.0")", R"(api_host = "127.0.0.1")");
  server.signal(SIGHUP);
  ASSERT_TRUE(server.wait_for("Settings reload needs a restart for: server.api_host")) << server.dump();
  ASSERT_TRUE(server.wait_for(kReloadStarted, kE2ePatience, 1)) << server.dump();
  EXPECT_NE(server.find("REST API server listening on http://127.0.0.1:"), -1) << server.dump();
  faults::SyncStation station(ws_port_, "AFTER-RESTART");
  EXPECT_TRUE(station.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})").ok());
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait_exit(), 0) << server.dump();
}

}  // namespace
}  // namespace radu::e2e
