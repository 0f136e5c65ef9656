// End-to-end: with station passwords on (ws_auth mode basic), a flood of connections with
// a wrong password from one address starves no one. An administrator's login and a
// station with the right password from another address are both answered while the
// flood is in progress, every flood connection is refused (after the address's limit of
// failures, at the upgrade with 429), and once the limit is used up the address is refused
// without a check.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/websocket.hpp>

#include "e2e/rest/rest_client.hpp"
#include "e2e/server_process.hpp"
#include "e2e/stream_token.hpp"

namespace radu::e2e {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::string_view kFloodSecret = "e2e-flood-jwt-secret-0123456789abcdef";
constexpr std::string_view kFloodAdminPassword = "flood-admin-password";
constexpr std::string_view kFloodStationKey = "flood-station-key-0123456789";
constexpr std::size_t kFloodConnections = 100;
constexpr unsigned kFloodFailureLimit = 5;

std::string flood_basic(const std::string& user, std::string_view password) {
  const std::string plain = user + ":" + std::string(password);
  std::string out(beast::detail::base64::encoded_size(plain.size()), '\0');
  out.resize(beast::detail::base64::encode(out.data(), plain.data(), plain.size()));
  return "Basic " + out;
}

// How one station connection ended.
struct FloodOutcome {
  int http_status = 0;           // the upgrade's answer (101 when it was accepted)
  std::uint16_t close_code = 0;  // the server's Close, after an accepted upgrade
  std::string boot_reply;        // the BootNotification's answer, when asked for
  std::string error;
};

// Connects from `source` to /ocpp/<id> with Basic credentials; after an accepted upgrade,
// either boots (`boot`) or reads until the server closes. `connected` is counted down once
// the TCP connection stands.
FloodOutcome flood_station(unsigned short port, const std::string& id, std::string_view password,
                           const std::string& source, bool boot, std::latch* connected = nullptr) {
  FloodOutcome out;
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  boost::system::error_code ec;
  auto& socket = ws.next_layer();
  socket.open(tcp::v4(), ec);
  if (!ec) socket.bind(tcp::endpoint(asio::ip::make_address(source), 0), ec);
  if (!ec) socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (connected) connected->count_down();
  if (ec) {
    out.error = "connect: " + ec.message();
    return out;
  }
  const std::string auth = flood_basic(id, password);
  ws.set_option(websocket::stream_base::decorator([auth](websocket::request_type& req) {
    req.set(beast::http::field::sec_websocket_protocol, "ocpp1.6");
    req.set(beast::http::field::authorization, auth);
  }));
  websocket::response_type res;
  ws.handshake(res, "127.0.0.1", "/ocpp/" + id, ec);
  out.http_status = static_cast<int>(res.result_int());
  if (ec) {
    if (out.http_status == 101) out.error = "handshake: " + ec.message();
    return out;
  }
  beast::flat_buffer buffer;
  if (boot) {
    ws.text(true);
    ws.write(
        asio::buffer(std::string(R"([2,"b1","BootNotification",{"chargePointVendor":"V","chargePointModel":"M"}])")),
        ec);
    if (!ec) ws.read(buffer, ec);
    if (ec) {
      out.close_code = ws.reason().code;
      out.error = "boot: " + ec.message();
      return out;
    }
    out.boot_reply = beast::buffers_to_string(buffer.data());
    ws.close(websocket::close_code::normal, ec);
    return out;
  }
  for (;;) {
    ws.read(buffer, ec);
    if (ec) break;
    buffer.consume(buffer.size());
  }
  out.close_code = ws.reason().code;
  return out;
}

RestAnswer flood_rest(unsigned short port, std::string method, std::string target, std::string body,
                      const std::string& token) {
  RestRequest r;
  r.method = std::move(method);
  r.target = std::move(target);
  if (!body.empty()) r.body = std::move(body);
  if (!token.empty()) r.headers["Authorization"] = "Bearer " + token;
  return rest_call(port, r);
}

TEST(StationAuthFlood, ALoginAndAGoodStationAreAnsweredDuringAFloodOfWrongPasswords) {
  TempDir dir;
  const unsigned short ws_port = free_port();
  const unsigned short api_port = free_port();
  const auto db_path = dir.path() / "ocpp.db";
  {
    std::ofstream cfg(dir.path() / "config.toml");
    cfg << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << api_port
        << "\nws_host = \"127.0.0.1\"\nws_port = " << ws_port << "\n\n[database.sqlite]\npath = \"" << db_path.string()
        << "\"\n\n[security]\njwt_secret = \"" << kFloodSecret << "\"\n\n[admin]\npassword = \"" << kFloodAdminPassword
        << "\"\n\n[ws_auth]\nmode = \"basic\"\n"
        << "auth_failures_per_minute = " << kFloodFailureLimit << "\n";
  }
  ServerProcess server(RADU_SERVER_BINARY, {"--config", (dir.path() / "config.toml").string()},
                       {{"XDG_CONFIG_HOME", dir.path().string()}, {"HOME", dir.path().string()}});
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();
  const auto token =
      stream_token(api_port, "admin", std::string(kFloodAdminPassword), db_path, std::string(kFloodSecret));
  ASSERT_TRUE(token) << token.error() << server.dump();
  ASSERT_EQ(flood_rest(api_port, "POST", "/api/v1/charge-points", R"({"id":"CP-GOOD"})", *token).status, 201);
  ASSERT_EQ(flood_rest(api_port, "PUT", "/api/v1/charge-points/CP-GOOD/password",
                       R"({"password":")" + std::string(kFloodStationKey) + R"("})", *token)
                .status,
            200);

  // The flood: every connection from 127.0.0.1 at once, each with a wrong password.
  std::latch connected(kFloodConnections);
  std::vector<std::future<FloodOutcome>> flood;
  for (std::size_t i = 0; i < kFloodConnections; ++i) {
    flood.push_back(std::async(std::launch::async, [&connected, ws_port] {
      return flood_station(ws_port, "CP-GOOD", "wrong-station-key", "127.0.0.1", false, &connected);
    }));
  }
  connected.wait();
  // While it runs: a login, and the station with its right password from another address.
  auto login = std::async(std::launch::async, [&] {
    return stream_token(api_port, "admin", std::string(kFloodAdminPassword), db_path, std::string(kFloodSecret));
  });
  auto good = std::async(std::launch::async,
                         [ws_port] { return flood_station(ws_port, "CP-GOOD", kFloodStationKey, "127.0.0.2", true); });

  const FloodOutcome admitted = good.get();
  EXPECT_EQ(admitted.http_status, 101) << admitted.error;
  EXPECT_TRUE(admitted.boot_reply.starts_with(R"([3,"b1",)")) << admitted.boot_reply << " " << admitted.error;
  const auto logged_in = login.get();
  EXPECT_TRUE(logged_in) << (logged_in ? "" : logged_in.error());

  std::size_t checked = 0;
  std::size_t limited = 0;
  for (auto& f : flood) {
    const FloodOutcome o = f.get();
    if (o.http_status == 429) {
      ++limited;
    } else {
      EXPECT_EQ(o.http_status, 101) << o.error;
      EXPECT_EQ(o.close_code, 1008) << o.error;  // "Invalid password"
      ++checked;
    }
  }
  // The address had to fail its limit before being refused; what was refused was not
  // checked at all.
  EXPECT_GE(checked, kFloodFailureLimit);
  EXPECT_EQ(checked + limited, kFloodConnections);
  EXPECT_EQ(server.count("Authentication failed from 127.0.0.1"), checked);
  EXPECT_EQ(server.count("WS authentication failure limit exceeded for IP 127.0.0.1"), limited);

  // Past the limit the address is refused at once, even with the right password.
  const FloodOutcome after = flood_station(ws_port, "CP-GOOD", kFloodStationKey, "127.0.0.1", true);
  EXPECT_EQ(after.http_status, 429);
}

}  // namespace
}  // namespace radu::e2e
