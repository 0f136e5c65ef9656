// End-to-end: bytes that are not UTF-8, from a station's upgrade or a REST caller, never
// reach what other clients receive. A station id with a raw 0xFF byte is refused at its
// upgrade, the notification stream stays open and keeps delivering, and every JSON and
// text answer that quotes outside text is valid UTF-8.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "e2e/rest/rest_client.hpp"
#include "e2e/server_process.hpp"
#include "e2e/station_client.hpp"
#include "e2e/stream_recorder.hpp"
#include "e2e/stream_token.hpp"
#include "shared/json/json.hpp"
#include "shared/encoding/utf8.hpp"

namespace radu::e2e {
namespace {

constexpr std::string_view kSecret = "e2e-utf8-secret-0123456789abcdef";

// The head of the answer to a WebSocket upgrade for `path`, sent as raw bytes.
std::string raw_upgrade(unsigned short port, const std::string& path) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::asio::ip::tcp::resolver resolver(io);
  boost::asio::connect(socket, resolver.resolve("127.0.0.1", std::to_string(port)));
  const std::string request = "GET " + path +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Protocol: ocpp1.6\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(request));
  std::string answer;
  std::array<char, 4096> chunk{};
  boost::system::error_code ec;
  while (!ec && answer.find("\r\n\r\n") == std::string::npos) {
    const std::size_t n = socket.read_some(boost::asio::buffer(chunk), ec);
    answer.append(chunk.data(), n);
  }
  return answer;
}

TEST(OutsideText, ARawByteInAStationIdIsRefusedAndNoClientReceivesInvalidUtf8) {
  TempDir dir;
  const unsigned short ws_port = free_port();
  const unsigned short api_port = free_port();
  ServerProcess server(RADU_SERVER_BINARY, {},
                       {{"XDG_CONFIG_HOME", dir.path().string()},
                        {"HOME", dir.path().string()},
                        {"OCPP_ADMIN_PASSWORD", "change-me-now"},
                        {"OCPP_JWT_SECRET", std::string(kSecret)},
                        {"OCPP_API_PORT", std::to_string(api_port)},
                        {"OCPP_WS_PORT", std::to_string(ws_port)}});
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();
  const std::string db_path = database_below(dir.path());
  ASSERT_FALSE(db_path.empty()) << server.dump();
  const auto token = stream_token(api_port, "admin", "change-me-now", db_path, std::string(kSecret));
  ASSERT_TRUE(token) << token.error() << server.dump();

  StreamRecorder stream(api_port, *token);
  // A filter that is not UTF-8 comes back in the welcome as valid JSON text.
  StreamRecorder filtered(api_port, *token, "charge_point_id=%FF");
  EXPECT_TRUE(encoding::is_valid_utf8(filtered.welcome())) << filtered.welcome();
  EXPECT_TRUE(json::parse(filtered.welcome()).has_value()) << filtered.welcome();

  const std::string refused = raw_upgrade(ws_port, "/ocpp/CP\xFF");
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 400 Bad Request\r\n")) << refused;
  EXPECT_EQ(sql_value(db_path, "SELECT count(*) FROM charge_points"), "0");

  // A non-ASCII id that is valid UTF-8 is taken as it is, and the stream that was open
  // during the refusal still delivers its events.
  const std::string id = "E2E-\xC3\xA9t\xC3\xA9";
  {
    StationClient station(ws_port, id, "ocpp1.6");
    EXPECT_NE(station.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})").find("Accepted"),
              std::string::npos);
  }
  ASSERT_TRUE(stream.wait_for("BootNotification")) << server.dump();
  EXPECT_EQ(stream.close_code(), 0u);
  for (const auto& m : stream.messages()) EXPECT_TRUE(encoding::is_valid_utf8(m)) << m;

  const std::map<std::string, std::string> auth{{"Authorization", "Bearer " + *token}};
  RestRequest get_list;
  get_list.target = "/api/v1/charge-points";
  get_list.headers = auth;
  const RestAnswer list = rest_call(api_port, get_list);
  EXPECT_EQ(list.status, 200) << list.body;
  EXPECT_TRUE(json::parse(list.body).has_value()) << list.body;
  EXPECT_NE(list.body.find(id), std::string::npos) << list.body;

  // A text answer quoting the caller's path is valid UTF-8 too.
  RestRequest get_tx;
  get_tx.target = "/api/v1/transactions/%FF";
  get_tx.headers = auth;
  const RestAnswer tx = rest_call(api_port, get_tx);
  EXPECT_EQ(tx.status, 400);
  EXPECT_TRUE(encoding::is_valid_utf8(tx.body)) << tx.body;
}

// A station's id tag with a NUL character in it (JSON "\u0000") is looked up as sent: on
// SQLite it is an unknown tag, on PostgreSQL, whose texts hold no NUL, the lookup fails;
// on neither is it cut at the NUL and authorized as the known tag before it.
TEST(OutsideText, AnIdTagWithANulCharacterIsNeverTakenForTheTagBeforeIt) {
  TempDir dir;
  const unsigned short ws_port = free_port();
  ServerProcess server(RADU_SERVER_BINARY, {},
                       {{"XDG_CONFIG_HOME", dir.path().string()},
                        {"HOME", dir.path().string()},
                        {"OCPP_ADMIN_PASSWORD", "change-me-now"},
                        {"OCPP_JWT_SECRET", std::string(kSecret)},
                        {"OCPP_API_PORT", std::to_string(free_port())},
                        {"OCPP_WS_PORT", std::to_string(ws_port)}});
  ASSERT_TRUE(server.wait_for("🚀 All servers started.")) << server.dump();
  const std::string db_path = database_below(dir.path());
  ASSERT_EQ(sql_value(db_path,
                      "INSERT INTO id_tags (id_tag, status, is_active, created_at, updated_at) VALUES "
                      "('GOOD', 'Accepted', TRUE, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00') "
                      "RETURNING id_tag"),
            "GOOD");
  StationClient station(ws_port, "NUL-TAG-CP", "ocpp1.6");
  ASSERT_NE(station.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})").find("Accepted"),
            std::string::npos);
  const std::string cut = station.call("Authorize", R"({"idTag":"GOOD\u0000X"})");
  EXPECT_EQ(cut.find("Accepted"), std::string::npos) << cut;
  EXPECT_EQ(station.call("Authorize", R"({"idTag":"GOOD"})"), R"({"idTagInfo":{"status":"Accepted"}})");
}

}  // namespace
}  // namespace radu::e2e
