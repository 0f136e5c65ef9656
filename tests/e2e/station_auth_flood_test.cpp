// End-to-end: with station passwords on (ws_auth mode basic), a flood of connections with
// a wrong password from one address starves no one. An administrator's login and a
// station with the right password from another address are both answered while the
// flood is in progress, every flood connection is refused at the upgrade (401, then after
// the address's limit of failures 429), and once the limit is used up the address is refused
// without a check.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <memory>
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
      EXPECT_EQ(o.http_status, 401) << o.error;  // "Invalid password", at the upgrade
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

// A station connection held open after its boot (the upgrade's status and the boot's
// answer tell how far it got).
struct HeldStation {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  int http_status = 0;
  std::string boot_reply;
};

std::unique_ptr<HeldStation> boot_and_hold(unsigned short port, const std::string& id, std::string_view password,
                                           const std::string& source) {
  auto held = std::make_unique<HeldStation>();
  boost::system::error_code ec;
  auto& socket = held->ws.next_layer();
  socket.open(tcp::v4(), ec);
  if (!ec) socket.bind(tcp::endpoint(asio::ip::make_address(source), 0), ec);
  if (!ec) socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return held;
  const std::string auth = flood_basic(id, password);
  held->ws.set_option(websocket::stream_base::decorator([auth](websocket::request_type& req) {
    req.set(beast::http::field::sec_websocket_protocol, "ocpp1.6");
    req.set(beast::http::field::authorization, auth);
  }));
  websocket::response_type res;
  held->ws.handshake(res, "127.0.0.1", "/ocpp/" + id, ec);
  held->http_status = static_cast<int>(res.result_int());
  if (ec) return held;
  held->ws.text(true);
  held->ws.write(
      asio::buffer(std::string(R"([2,"b1","BootNotification",{"chargePointVendor":"V","chargePointModel":"M"}])")), ec);
  beast::flat_buffer buffer;
  if (!ec) held->ws.read(buffer, ec);
  if (!ec) held->boot_reply = beast::buffers_to_string(buffer.data());
  return held;
}

// A site's stations that authenticated from its address reconnect with their passwords
// while a guesser behind the same address is over the address's limit of failed ids; an
// id never seen from there is refused while it is, and a known id's own limit of failures
// still applies.
TEST(StationAuthFlood, KnownStationsReconnectWhileAGuesserFromTheirAddressIsOverTheLimit) {
  constexpr unsigned kFailedIds = 10;
  constexpr int kStations = 5;
  const std::string site = "127.0.0.3";
  TempDir dir;
  const unsigned short ws_port = free_port();
  const unsigned short api_port = free_port();
  const auto db_path = dir.path() / "ocpp.db";
  {
    std::ofstream cfg(dir.path() / "config.toml");
    cfg << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << api_port
        << "\nws_host = \"127.0.0.1\"\nws_port = " << ws_port << "\n\n[database.sqlite]\npath = \"" << db_path.string()
        << "\"\n\n[security]\njwt_secret = \"" << kFloodSecret << "\"\n\n[admin]\npassword = \"" << kFloodAdminPassword
        << "\"\n\n[rate_limit]\nws_connections_per_minute = 100000\n\n[ws_auth]\nmode = \"basic\"\n"
        << "auth_failures_per_minute = " << kFloodFailureLimit << "\nauth_failed_ids_per_minute = " << kFailedIds
        << "\n";
  }
  ServerProcess server(RADU_SERVER_BINARY, {"--config", (dir.path() / "config.toml").string()},
                       {{"XDG_CONFIG_HOME", dir.path().string()}, {"HOME", dir.path().string()}});
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();
  const auto token =
      stream_token(api_port, "admin", std::string(kFloodAdminPassword), db_path, std::string(kFloodSecret));
  ASSERT_TRUE(token) << token.error() << server.dump();
  std::vector<std::string> ids;
  for (int i = 1; i <= kStations; ++i) ids.push_back("CP-SITE-" + std::to_string(i));
  ids.push_back("CP-NEW");
  for (const auto& id : ids) {
    ASSERT_EQ(flood_rest(api_port, "POST", "/api/v1/charge-points", R"({"id":")" + id + R"("})", *token).status, 201);
    ASSERT_EQ(flood_rest(api_port, "PUT", "/api/v1/charge-points/" + id + "/password",
                         R"({"password":")" + std::string(kFloodStationKey) + R"("})", *token)
                  .status,
              200);
  }

  // The site's stations connect once from its address; they stay connected, so their
  // reconnections below replace these sessions rather than wait out a debounce.
  std::vector<std::unique_ptr<HeldStation>> first;
  for (int i = 0; i < kStations; ++i) {
    first.push_back(boot_and_hold(ws_port, ids[i], kFloodStationKey, site));
    ASSERT_TRUE(first.back()->boot_reply.starts_with(R"([3,"b1",)")) << ids[i] << server.dump();
  }

  // The guesser fails the address's limit of ids; then the address is refused.
  for (unsigned i = 0; i < kFailedIds; ++i) {
    const FloodOutcome o = flood_station(ws_port, "GUESS-" + std::to_string(i), "guess", site, false);
    ASSERT_EQ(o.http_status, 401) << i << " " << o.error;
  }
  EXPECT_EQ(flood_station(ws_port, "GUESS-X", "guess", site, false).http_status, 429);
  // Never seen from there: refused, right password or not.
  EXPECT_EQ(flood_station(ws_port, "CP-NEW", kFloodStationKey, site, true).http_status, 429);

  // The known stations reconnect with their passwords and boot.
  std::vector<std::unique_ptr<HeldStation>> again;
  for (int i = 0; i < kStations; ++i) {
    again.push_back(boot_and_hold(ws_port, ids[i], kFloodStationKey, site));
    EXPECT_EQ(again.back()->http_status, 101) << ids[i];
    EXPECT_TRUE(again.back()->boot_reply.starts_with(R"([3,"b1",)")) << ids[i] << " " << again.back()->boot_reply;
  }
  // Its own limit: a known id that fails it is refused as that id.
  for (unsigned i = 0; i < kFloodFailureLimit; ++i) {
    EXPECT_EQ(flood_station(ws_port, ids[0], "wrong-station-key", site, false).http_status, 401) << i;
  }
  EXPECT_EQ(flood_station(ws_port, ids[0], kFloodStationKey, site, true).http_status, 429);
  // The server's line may reach its captured output after the 429 reaches the client: wait for it.
  const std::string limit_line = "WS authentication failure limit exceeded for IP " + site + " and charge point " + ids[0];
  EXPECT_TRUE(server.wait_for(limit_line)) << server.dump();
  EXPECT_EQ(server.count(limit_line), 1u);
}

}  // namespace
}  // namespace radu::e2e
