// The notification stream over real loopback sockets: the REST router and HTTP server of
// the test fixture serve GET /api/v1/notifications/ws, Beast clients (and plain HTTP
// requests for the refusals) talk to it, events are published on the fixture's bus.
#include <gtest/gtest.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/http/modules/notifications/handlers.hpp"
#include "interfaces/http/rest_fixture.hpp"
#include "shared/log/capture.hpp"
#include "shared/time/format.hpp"

namespace radu::ws {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace de = domain::events;
using http::Role;
using tcp = asio::ip::tcp;

constexpr std::string_view kPath = "/api/v1/notifications/ws";
constexpr auto kTestGrace = std::chrono::milliseconds(200);

// An event of type E at charge point `cp` (and time `t`), the other members defaulted.
template <class E>
E at(std::string cp, time::UtcDateTime t = {}) {
  E e{};
  e.charge_point_id = std::move(cp);
  e.timestamp = t;
  return e;
}

constexpr std::size_t kTestBacklog = 64 * 1024;
constexpr auto kEventWait = std::chrono::seconds(60);  // a bound on waits for events, never reached

// The stream's route as the router adds it, with a short grace for clients told to go
// and a small backlog bound.
void stream_route(http::RouteTable& table, const http::ModuleContext& context) {
  http::modules::notifications::add_notification_route(
      table, {context.inputs.event_bus, context.authenticator, context.cors, NotificationHub::create(), kTestGrace,
              kTestBacklog});
}

// Waits until `capture` holds `count` events with that message.
bool wait_for_message(const log::Capture& capture, std::string_view message, std::size_t count = 1) {
  for (std::size_t seen = capture.size() + 1;; ++seen) {
    if (capture.find(message).size() >= count) return true;
    if (!capture.wait_for(seen, kEventWait)) return capture.find(message).size() >= count;
  }
}

struct StreamClient {
  explicit StreamClient(asio::io_context& io) : ws(io) {}
  websocket::stream<tcp::socket> ws;

  std::string read() {
    beast::flat_buffer b;
    ws.read(b);
    return beast::buffers_to_string(b.data());
  }
};

class NotificationStreamTest : public http::testing::RestFixture {
 protected:
  void SetUp() override {
    config::AppConfig settings;
    settings.cors.allowed_origins = {"https://ops.example"};
    settings.rate_limit.api_requests_per_minute = 100000;  // 257 upgrades from one address
    start({&stream_route}, std::move(settings));
  }

  // A client whose handshake (with `headers`) ended in `ec`; `res` is the server's answer.
  std::unique_ptr<StreamClient> open(const std::string& target, std::vector<std::pair<std::string, std::string>> headers,
                               beast::error_code& ec, websocket::response_type* res = nullptr) {
    auto c = std::make_unique<StreamClient>(client_io_);
    c->ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    c->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
      for (const auto& [k, v] : headers) req.set(k, v);
    }));
    websocket::response_type ignored;
    c->ws.handshake(res ? *res : ignored, "127.0.0.1", target, ec);
    return c;
  }
  // An admitted client that has read its welcome.
  std::unique_ptr<StreamClient> open_ok(const std::string& query = {}) {
    beast::error_code ec;
    auto c = open(std::string(kPath) + query, {{"Authorization", bearer(Role::Viewer)}}, ec);
    EXPECT_FALSE(ec) << ec.message();
    if (!ec) (void)c->read();
    return c;
  }
  void stop_server() { asio::post(stop_timer_.get_executor(), [this] { stop_timer_.cancel(); }); }

  asio::io_context client_io_;
};

TEST_F(NotificationStreamTest, WelcomeThenFilteredEventsInOrderAndTheTokenNeverLogged) {
  log::Capture capture(log::Level::debug);
  const std::string jwt = bearer(Role::Viewer).substr(7);
  beast::error_code ec;
  auto filtered = open(std::string(kPath) + "?event_types=heartbeat_received,%20status_notification_received"
                                            "&charge_point_id=CP1&token=" + jwt,
                       {{"Origin", "https://ops.example"}}, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(filtered->read(),
            R"({"filters":{"charge_point_id":"CP1","event_types":"heartbeat_received, status_notification_received"},)"
            R"("message":"Connected to notification stream","type":"connected"})");
  auto everything = open_ok();

  // Text from the client changes nothing; a ping is answered by a pong.
  filtered->ws.text(true);
  filtered->ws.write(asio::buffer(std::string("hello")));
  filtered->ws.ping("p");

  event_bus_->publish(at<de::HeartbeatReceived>("CP2"));   // another station
  event_bus_->publish(at<de::TransactionStarted>("CP1"));  // another type
  for (int i = 0; i < 50; ++i) event_bus_->publish(at<de::HeartbeatReceived>("CP1", time::UtcDateTime::from_unix(i)));
  for (int i = 0; i < 50; ++i) {
    const std::string text = filtered->read();
    EXPECT_NE(text.find(R"("type":"HeartbeatReceived")"), std::string::npos) << text;
    EXPECT_NE(text.find("\"timestamp\":\"" + time::format_ocpp16(time::UtcDateTime::from_unix(i)) + "\""),
              std::string::npos)
        << i << ": " << text;
  }
  // The client without filters gets all 52, the two filtered out first.
  EXPECT_NE(everything->read().find(R"("charge_point_id":"CP2")"), std::string::npos);
  EXPECT_NE(everything->read().find(R"("type":"TransactionStarted")"), std::string::npos);

  for (const auto& e : capture.events()) {
    EXPECT_EQ(e.line().find(jwt), std::string::npos) << e.line();
    for (const auto& s : e.spans) {
      for (const auto& f : s.fields) EXPECT_EQ(f.text().find(jwt), std::string::npos) << f.text();
    }
  }
  EXPECT_FALSE(capture.find("New notification WebSocket connection: charge_point=Some(\"CP1\"), "
                                    "event_types=Some(\"heartbeat_received, status_notification_received\")")
                   .empty());
}

TEST_F(NotificationStreamTest, UpgradeRefusals) {
  const std::vector<std::pair<std::string, std::string>> upgrade{{"Connection", "Upgrade"},
                                                                 {"Upgrade", "websocket"},
                                                                 {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                                                 {"Sec-WebSocket-Version", "13"}};
  auto with = [&](std::vector<std::pair<std::string, std::string>> extra) {
    auto h = upgrade;
    for (auto& [k, v] : extra) {
      std::erase_if(h, [&](const auto& p) { return p.first == k; });
      if (!v.empty()) h.emplace_back(k, v);
    }
    return h;
  };
  const std::string viewer = bearer(Role::Viewer);
  struct Case {
    std::string what;
    beast::http::verb method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned status;
    std::string body;
  };
  const std::string path(kPath);
  for (const Case& c : std::vector<Case>{
           {"no credentials", beast::http::verb::get, path, upgrade, 401,
            R"({"error":"Missing authentication token","success":false})"},
           {"bad bearer", beast::http::verb::get, path, with({{"Authorization", "Bearer x.y.z"}}), 401,
            R"({"error":"Invalid authentication token","success":false})"},
           {"bad query token", beast::http::verb::get, path + "?token=x.y.z", upgrade, 401,
            R"({"error":"Invalid authentication token","success":false})"},
           {"foreign origin", beast::http::verb::get, path,
            with({{"Authorization", viewer}, {"Origin", "https://evil.example"}}), 403, "Origin not allowed"},
           {"query twice", beast::http::verb::get, path + "?charge_point_id=a&charge_point_id=b",
            with({{"Authorization", viewer}}), 400,
            "Failed to deserialize query string: duplicate field `charge_point_id`"},
           {"no upgrade header", beast::http::verb::get, path, with({{"Upgrade", ""}, {"Authorization", viewer}}), 400,
            "`Upgrade` header did not include 'websocket'"},
           {"version 8", beast::http::verb::get, path,
            with({{"Sec-WebSocket-Version", "8"}, {"Authorization", viewer}}), 400,
            "`Sec-WebSocket-Version` header did not include '13'"},
           {"post", beast::http::verb::post, path, with({{"Authorization", viewer}}), 405, ""},
           {"head", beast::http::verb::head, path, with({{"Authorization", viewer}}), 405, ""},
       }) {
    const auto r = send(c.method, c.target, {}, c.headers);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.body, c.body) << c.what;
  }
  // Admitted: the 101 carries the headers of the global layers.
  const auto ok = send(beast::http::verb::get, path, {}, with({{"Authorization", viewer}, {"Origin", "https://ops.example"}}));
  EXPECT_EQ(ok.status, 101u);
  EXPECT_EQ(ok.header("access-control-allow-origin"), "https://ops.example");
  EXPECT_NE(ok.header("x-request-id"), "<none>");
}

TEST_F(NotificationStreamTest, AtMost256ClientsAndALeavingClientGivesItsPlaceBack) {
  std::vector<std::unique_ptr<StreamClient>> clients;
  for (std::size_t i = 0; i < kMaxNotificationClients; ++i) clients.push_back(open_ok());
  EXPECT_EQ(event_bus_->subscriber_count(), kMaxNotificationClients);
  beast::error_code ec;
  websocket::response_type res;
  (void)open(std::string(kPath), {{"Authorization", bearer(Role::Viewer)}}, ec, &res);
  EXPECT_EQ(ec, websocket::error::upgrade_declined);
  EXPECT_EQ(res.result_int(), 503u);
  EXPECT_EQ(res.body(), "Too many notification clients");

  // The place is free once the server side of that client has ended: the hub gives it
  // back before the bus lets the client's subscriber go, which the bus logs.
  log::Capture bus(log::Level::info, std::string(application::events::kLogTarget));
  clients.front()->ws.close(websocket::close_code::normal, ec);
  clients.erase(clients.begin());
  ASSERT_TRUE(wait_for_message(bus, application::events::kLogSubscriberDisconnected));
  clients.push_back(open_ok());
  EXPECT_EQ(event_bus_->subscriber_count(), kMaxNotificationClients);
}

TEST_F(NotificationStreamTest, AClientThatPingsAndNeverReadsIsClosedAtTheBoundAndNamed) {
  log::Capture warnings(log::Level::warn, std::string(kNotificationsLogTarget));
  log::Capture bus(log::Level::info, std::string(application::events::kLogTarget));
  auto reader = open_ok();
  // Connected, then never read again (not even the welcome), with a small receive buffer
  // so that the kernel takes little of what the server sends.
  auto pinger = std::make_unique<StreamClient>(client_io_);
  pinger->ws.next_layer().open(tcp::v4());
  pinger->ws.next_layer().set_option(asio::socket_base::receive_buffer_size(4096));
  pinger->ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  const std::string viewer = bearer(Role::Viewer);
  pinger->ws.set_option(websocket::stream_base::decorator(
      [viewer](websocket::request_type& req) { req.set(beast::http::field::authorization, viewer); }));
  pinger->ws.handshake("127.0.0.1", std::string(kPath));
  const auto pinger_addr = pinger->ws.next_layer().local_endpoint();

  // Events larger in all than the bound: the reader gets every one (a batch goes out in
  // parts), the pinger's writer ends up waiting on a send.
  de::Error big{std::nullopt, "bulk", std::string(32 * 1024, 'x'), {}};
  for (int i = 0; i < 8; ++i) event_bus_->publish(big);
  for (int i = 0; i < 8; ++i) EXPECT_NE(reader->read().find(R"("type":"Error")"), std::string::npos) << i;

  // Pings until the server closes: each is answered by a pong nobody reads.
  const websocket::ping_data payload(std::string(125, 'p'));
  beast::error_code ec;
  std::size_t pings = 0;
  while (!ec && pings < 5'000'000) {
    pinger->ws.ping(payload, ec);
    ++pings;
  }
  ASSERT_TRUE(ec) << "still open after " << pings << " pings";

  // The server had closed it (the client's write fails only then), with one WARN line
  // naming it, and nothing else at WARN or above.
  ASSERT_TRUE(wait_for_message(bus, application::events::kLogSubscriberDisconnected));
  const auto lines = warnings.find(kBacklogPassedText);
  ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(warnings.lines());
  EXPECT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings.lines());
  EXPECT_EQ(lines[0].level, log::Level::warn);
  EXPECT_EQ(lines[0].field("remote_addr"),
            pinger_addr.address().to_string() + ":" + std::to_string(pinger_addr.port()));
  EXPECT_EQ(lines[0].field("username"), "viewer-user");
  EXPECT_EQ(lines[0].field("limit_bytes"), std::to_string(kTestBacklog));
  EXPECT_GT(std::stoull(lines[0].field("waiting_bytes").value_or("0")), kTestBacklog);
  EXPECT_EQ(event_bus_->subscriber_count(), 1u);

  // The reader goes on.
  event_bus_->publish(at<de::HeartbeatReceived>("CP9"));
  EXPECT_NE(reader->read().find(R"("charge_point_id":"CP9")"), std::string::npos);
}

TEST_F(NotificationStreamTest, ShutdownClosesWith1001AndDoesNotWaitForAClientThatReadsNothing) {
  auto reader = open_ok("?event_types=heartbeat_received");
  auto stalled = open_ok();  // never reads: its writer ends up stuck in a send
  de::Error big{std::nullopt, "bulk", std::string(64 * 1024, 'x'), {}};
  for (int i = 0; i < 250; ++i) event_bus_->publish(big);
  stop_server();
  beast::flat_buffer b;
  beast::error_code ec;
  reader->ws.read(b, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(reader->ws.reason().code, websocket::close_code::going_away);
  // The server's end does not wait for the stalled client beyond its grace: without it the
  // stuck send would hold the end until the WebSocket layer's idle time-out (minutes). The
  // bound leaves a loaded machine room above the 200 ms grace.
  EXPECT_EQ(done_.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

}  // namespace
}  // namespace radu::ws
