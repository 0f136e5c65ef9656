// The notification stream over real loopback sockets: the REST router and HTTP server of
// the test fixture serve GET /api/v1/notifications/ws, Beast clients (and plain HTTP
// requests for the refusals) talk to it, events are published on the fixture's bus.
#include <gtest/gtest.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/http/modules/notifications/handlers.hpp"
#include "interfaces/http/rest_fixture.hpp"
#include "interfaces/http/modules/api_keys/handlers.hpp"
#include "interfaces/http/modules/auth/handlers.hpp"
#include "infrastructure/crypto/password.hpp"
#include "interfaces/http/modules/users/handlers.hpp"
#include "shared/log/capture.hpp"
#include "shared/time/format.hpp"
#include "support/manual_timer.hpp"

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

// The stream's route as the router adds it (the account's share from the settings, the
// router's revocations), with a short grace for clients told to go and a small backlog
// bound, on `timers`.
void stream_route_on(http::RouteTable& table, const http::ModuleContext& context, async::TimerSource& timers) {
  http::modules::notifications::add_notification_route(
      table, {.bus = context.inputs.event_bus,
              .authenticator = context.authenticator,
              .cors = context.cors,
              .hub = NotificationHub::create(kMaxNotificationClients,
                                             context.inputs.settings.security.notification_streams_per_user),
              .going_away_grace = kTestGrace,
              .backlog_limit = kTestBacklog,
              .revocations = context.revocations,
              .timers = &timers});
}
void stream_route(http::RouteTable& table, const http::ModuleContext& context) {
  stream_route_on(table, context, async::steady_timers());
}
// The expiry test's timers: they move only when it says so.
test::ManualTimerSource& expiry_timers() {
  static test::ManualTimerSource timers(test::ManualTimerSource::Mode::manual);
  return timers;
}
void expiring_stream_route(http::RouteTable& table, const http::ModuleContext& context) {
  stream_route_on(table, context, expiry_timers());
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
  // The reason of the close frame the server sent.
  std::string close_reason() const { return std::string(ws.reason().reason.data(), ws.reason().reason.size()); }
};

class NotificationStreamTest : public http::testing::RestFixture {
 protected:
  void SetUp() override { start_with(&stream_route); }
  void start_with(http::ModuleRoutes route) {
    config::AppConfig settings;
    settings.cors.allowed_origins = {"https://ops.example"};
    settings.rate_limit.api_requests_per_minute = 100000;  // 257 upgrades from one address
    settings.rate_limit.login_attempts_per_minute = 100000;
    start({route, &http::modules::users::add_routes, &http::modules::api_keys::add_routes,
           &http::modules::auth::add_routes},
          std::move(settings));
  }

  struct Account {
    std::string id;
    std::string name;
    std::string bearer;
  };
  // A stored, active account of that role and a JWT of it.
  Account account(const std::string& name, std::string_view role = "viewer") {
    const std::string id = "u-" + name;
    exec(
        "INSERT INTO users (id, username, email, password_hash, role, is_active, created_at, updated_at) "
        "VALUES ('" +
        id + "', '" + name + "', '" + name + "@example.com', '!', '" + std::string(role) +
        "', 1, '2024-03-01T09:00:00+00:00', '2024-03-01T09:00:00+00:00')");
    return {id, name, "Bearer " + jwt_.generate_token(id, name, std::string(role)).value()};
  }
  struct Key {
    std::string id;
    std::string text;
  };
  // An API key made by the owner of `bearer` over the API.
  Key api_key(const std::string& bearer, std::string extra = {}) {
    const auto r = post_json("/api/v1/api-keys", R"({"name":"stream","scopes":[])" + extra + "}", "application/json",
                             {{"Authorization", bearer}});
    EXPECT_EQ(r.status, 201u) << r.body;
    const auto key = http::testing::json_at(r.body, {"data", "key"});
    const auto id = http::testing::json_at(r.body, {"data", "api_key", "id"});
    if (!key || !id || !key->is_string() || !id->is_string()) return {};
    return {id->as_string(), key->as_string()};
  }

  // A client whose handshake (with `headers`) ended in `ec`; `res` is the server's answer.
  std::unique_ptr<StreamClient> open(const std::string& target,
                                     std::vector<std::pair<std::string, std::string>> headers, beast::error_code& ec,
                                     websocket::response_type* res = nullptr) {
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
  void stop_server() {
    asio::post(stop_timer_.get_executor(), [this] { stop_timer_.cancel(); });
  }

  asio::io_context client_io_;
};

TEST_F(NotificationStreamTest, WelcomeThenFilteredEventsInOrderAndTheTokenNeverLogged) {
  log::Capture capture(log::Level::debug);
  const std::string jwt = bearer(Role::Viewer).substr(7);
  beast::error_code ec;
  auto filtered = open(std::string(kPath) +
                           "?event_types=heartbeat_received,%20status_notification_received"
                           "&charge_point_id=CP1&token=" +
                           jwt,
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
  EXPECT_FALSE(capture
                   .find("New notification WebSocket connection: charge_point=Some(\"CP1\"), "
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
  const Key key = api_key(bearer(Role::Operator));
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
           {"X-API-Key holding a token", beast::http::verb::get, path, with({{"X-API-Key", viewer.substr(7)}}), 401,
            R"({"error":"Invalid API key","success":false})"},
           {"unknown key in X-API-Key", beast::http::verb::get, path + "?token=" + key.text,
            with({{"X-API-Key", "kvocpp_unknown"}}), 401, R"({"error":"Invalid API key","success":false})"},
           {"Authorization wins over X-API-Key", beast::http::verb::get, path,
            with({{"Authorization", "Bearer x.y.z"}, {"X-API-Key", key.text}}), 401,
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
  // Admitted: the 101 carries the headers of the global layers. A key in X-API-Key is
  // admitted, and so is a valid "Authorization" beside a bad X-API-Key.
  EXPECT_EQ(send(beast::http::verb::get, path, {}, with({{"X-API-Key", key.text}})).status, 101u);
  EXPECT_EQ(send(beast::http::verb::get, path, {}, with({{"Authorization", viewer}, {"X-API-Key", "junk"}})).status,
            101u);
  const auto ok =
      send(beast::http::verb::get, path, {}, with({{"Authorization", viewer}, {"Origin", "https://ops.example"}}));
  EXPECT_EQ(ok.status, 101u);
  EXPECT_EQ(ok.header("access-control-allow-origin"), "https://ops.example");
  EXPECT_NE(ok.header("x-request-id"), "<none>");
}

TEST_F(NotificationStreamTest, AtMost256ClientsEachAccountItsShareAndALeavingClientGivesItsPlaceBack) {
  constexpr std::size_t kShare = config::kDefaultNotificationStreamsPerUser;
  static_assert(kMaxNotificationClients % kShare == 0);
  std::vector<Account> accounts;
  for (std::size_t i = 0; i <= kMaxNotificationClients / kShare; ++i)
    accounts.push_back(account("watcher" + std::to_string(i)));
  auto refused = [&](const std::string& bearer) {
    beast::error_code ec;
    websocket::response_type res;
    (void)open(std::string(kPath), {{"Authorization", bearer}}, ec, &res);
    EXPECT_EQ(ec, websocket::error::upgrade_declined);
    EXPECT_EQ(res.result_int(), 503u);
    return res.body();
  };
  auto admitted = [&](const std::string& bearer) {
    beast::error_code ec;
    auto c = open(std::string(kPath), {{"Authorization", bearer}}, ec);
    EXPECT_FALSE(ec) << ec.message();
    if (!ec) (void)c->read();
    return c;
  };
  // One account fills its share, with its tokens and its keys alike; the next is refused
  // as that account's.
  std::vector<std::unique_ptr<StreamClient>> clients;
  const Account& first = accounts[0];
  exec("UPDATE users SET role = 'operator' WHERE id = '" + first.id + "'");
  const Key key = api_key(first.bearer);
  for (std::size_t i = 0; i < kShare - 1; ++i) clients.push_back(admitted(first.bearer));
  beast::error_code ec;
  clients.push_back(open(std::string(kPath), {{"X-API-Key", key.text}}, ec));
  ASSERT_FALSE(ec) << ec.message();
  (void)clients.back()->read();
  EXPECT_EQ(refused(first.bearer), http::modules::notifications::kTooManyUserClientsText);

  // Every place taken: the whole stream is full for everybody.
  for (std::size_t a = 1; a < kMaxNotificationClients / kShare; ++a) {
    for (std::size_t i = 0; i < kShare; ++i) clients.push_back(admitted(accounts[a].bearer));
  }
  EXPECT_EQ(event_bus_->subscriber_count(), kMaxNotificationClients);
  EXPECT_EQ(refused(accounts.back().bearer), "Too many notification clients");

  // The place is free once the server side of that client has ended: the hub gives it
  // back before the bus lets the client's subscriber go, which the bus logs.
  log::Capture bus(log::Level::info, std::string(application::events::kLogTarget));
  clients.front()->ws.close(websocket::close_code::normal, ec);
  clients.erase(clients.begin());
  ASSERT_TRUE(wait_for_message(bus, application::events::kLogSubscriberDisconnected));
  clients.push_back(admitted(accounts.back().bearer));
  EXPECT_EQ(event_bus_->subscriber_count(), kMaxNotificationClients);
}

TEST_F(NotificationStreamTest, RevokingAKeyOrDeactivatingOrDeletingAnAccountEndsItsLiveStreamsAtOnce) {
  log::Capture capture(log::Level::info, std::string(kNotificationsLogTarget));
  auto bystander = open_ok();
  const std::string admin = bearer(Role::Admin);
  enum class What { RevokeKey, Deactivate, Delete };
  struct Case {
    What what;
    std::string reason;
  };
  int n = 0;
  for (const Case& c : {Case{What::RevokeKey, "API key revoked"}, Case{What::Deactivate, "User deactivated"},
                        Case{What::Delete, "User deleted"}}) {
    SCOPED_TRACE(c.reason);
    const Account owner = account("owner" + std::to_string(n++), "operator");
    const Key key = api_key(owner.bearer);
    beast::error_code ec;
    auto by_key = open(std::string(kPath), {{"X-API-Key", key.text}}, ec);
    ASSERT_FALSE(ec) << ec.message();
    (void)by_key->read();
    auto by_token = open(std::string(kPath), {{"Authorization", owner.bearer}}, ec);
    ASSERT_FALSE(ec) << ec.message();
    (void)by_token->read();
    const auto key_addr = by_key->ws.next_layer().local_endpoint();

    http::testing::Reply r;
    if (c.what == What::RevokeKey) {
      r = send(beast::http::verb::delete_, "/api/v1/api-keys/" + key.id, {}, {{"Authorization", owner.bearer}});
    } else if (c.what == What::Deactivate) {
      r = send(beast::http::verb::put, "/api/v1/users/" + owner.id, R"({"is_active":false})",
               {{"Authorization", admin}, {"Content-Type", "application/json"}});
    } else {
      r = send(beast::http::verb::delete_, "/api/v1/users/" + owner.id, {}, {{"Authorization", admin}});
    }
    ASSERT_EQ(r.status, 200u) << r.body;

    // The key's stream ends with 1008 and the reason, whatever the change; the token's
    // stream only when the account itself is gone.
    beast::flat_buffer b;
    by_key->ws.read(b, ec);
    EXPECT_EQ(ec, websocket::error::closed);
    EXPECT_EQ(by_key->ws.reason().code, websocket::close_code::policy_error);
    EXPECT_EQ(by_key->close_reason(), c.reason);
    if (c.what != What::RevokeKey) {
      by_token->ws.read(b, ec);
      EXPECT_EQ(ec, websocket::error::closed);
      EXPECT_EQ(by_token->close_reason(), c.reason);
    }
    // Named at INFO: the key's client by its address and its key's name.
    const auto lines = capture.find(kCredentialEndedText);
    const auto named = std::count_if(lines.begin(), lines.end(), [&](const log::CapturedEvent& e) {
      return e.field("remote_addr") == key_addr.address().to_string() + ":" + std::to_string(key_addr.port()) &&
             e.field("username") == "stream" && e.field("reason") == c.reason;
    });
    EXPECT_EQ(named, 1) << testing::PrintToString(capture.lines());

    // The same credential is refused from now on; the others go on receiving.
    (void)open(std::string(kPath), {{"X-API-Key", key.text}}, ec);
    EXPECT_EQ(ec, websocket::error::upgrade_declined);
    event_bus_->publish(at<de::HeartbeatReceived>("CP" + std::to_string(n)));
    EXPECT_NE(bystander->read().find("\"CP" + std::to_string(n) + "\""), std::string::npos);
    if (c.what == What::RevokeKey) {
      EXPECT_NE(by_token->read().find("\"CP" + std::to_string(n) + "\""), std::string::npos);
    }
  }
}

// A password change or a role change ends the account's streams opened with a token issued
// before it (1008 and the reason); a stream of a token issued since and one of the
// account's API key go on.
TEST_F(NotificationStreamTest, APasswordOrRoleChangeEndsTheStreamsOfOlderTokensOnly) {
  const std::string admin = bearer(Role::Admin);
  const auto hash = crypto::hash_password(crypto::bcrypt_counted("password1"), 4);
  ASSERT_TRUE(hash);
  struct Case {
    std::string name;
    std::string reason;
  };
  int n = 0;
  for (const Case& c : {Case{"pw", "Password changed"}, Case{"role", "Role changed"}}) {
    SCOPED_TRACE(c.reason);
    const Account owner = account("changed-" + c.name, "operator");
    exec("UPDATE users SET password_hash = '" + *hash + "' WHERE id = '" + owner.id + "'");
    time::ManualClock earlier(time::system_clock().now() - std::chrono::seconds(10));
    const std::string old_token = "Bearer " + jwt_.generate_token(owner.id, owner.name, "operator", earlier).value();
    const Key key = api_key(owner.bearer);
    beast::error_code ec;
    auto by_old = open(std::string(kPath), {{"Authorization", old_token}}, ec);
    ASSERT_FALSE(ec) << ec.message();
    (void)by_old->read();
    auto by_key = open(std::string(kPath), {{"X-API-Key", key.text}}, ec);
    ASSERT_FALSE(ec) << ec.message();
    (void)by_key->read();

    http::testing::Reply r;
    if (c.name == "pw") {
      r = send(beast::http::verb::put, "/api/v1/auth/change-password",
               R"({"current_password":"password1","new_password":"password2"})",
               {{"Authorization", old_token}, {"Content-Type", "application/json"}});
    } else {
      r = send(beast::http::verb::put, "/api/v1/users/" + owner.id, R"({"role":"viewer"})",
               {{"Authorization", admin}, {"Content-Type", "application/json"}});
    }
    ASSERT_EQ(r.status, 200u) << r.body;

    beast::flat_buffer b;
    by_old->ws.read(b, ec);
    EXPECT_EQ(ec, websocket::error::closed);
    EXPECT_EQ(by_old->ws.reason().code, websocket::close_code::policy_error);
    EXPECT_EQ(by_old->close_reason(), c.reason);
    // The old token is refused from now on; one issued since is admitted.
    (void)open(std::string(kPath), {{"Authorization", old_token}}, ec);
    EXPECT_EQ(ec, websocket::error::upgrade_declined);
    // The change raised the fresh account's token generation from 0 to 1.
    const std::string role_now = c.name == "role" ? "viewer" : "operator";
    auto by_new = open(std::string(kPath),
                       {{"Authorization", "Bearer " + jwt_.generate_token(owner.id, owner.name, role_now, 1).value()}},
                       ec);
    ASSERT_FALSE(ec) << ec.message();
    (void)by_new->read();

    const std::string cp = "CPT" + std::to_string(n++);
    event_bus_->publish(at<de::HeartbeatReceived>(cp));
    EXPECT_NE(by_key->read().find("\"" + cp + "\""), std::string::npos);
    EXPECT_NE(by_new->read().find("\"" + cp + "\""), std::string::npos);
  }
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

// Streams on the expiry test's timers.
class NotificationExpiryTest : public NotificationStreamTest {
 protected:
  void SetUp() override { start_with(&expiring_stream_route); }
};

TEST_F(NotificationExpiryTest, AnExpiringTokenOrKeyEndsItsStreamAtItsExpiry) {
  log::Capture capture(log::Level::info, std::string(kNotificationsLogTarget));
  test::ManualTimerSource& timers = expiry_timers();
  const Account owner = account("expiring", "operator");
  struct Case {
    std::string what;
    std::pair<std::string, std::string> header;
    std::chrono::seconds lifetime;
  };
  // The fixture's tokens live 24 hours (valid through the second of their "exp"); the key
  // one day (valid through its expiry).
  for (const Case& c :
       {Case{"token", {"Authorization", owner.bearer}, std::chrono::hours(24) + std::chrono::seconds(1)},
        Case{"key", {"X-API-Key", api_key(owner.bearer, R"(,"expires_in_days":1)").text}, std::chrono::hours(24)}}) {
    SCOPED_TRACE(c.what);
    const std::size_t sleeps_before = timers.sleeps().size();
    beast::error_code ec;
    auto client = open(std::string(kPath), {c.header}, ec);
    ASSERT_FALSE(ec) << ec.message();
    (void)client->read();
    // The stream's expiry timer is set once it runs.
    const auto give_up = std::chrono::steady_clock::now() + kEventWait;
    while ((timers.parked() == 0 || timers.sleeps().size() == sleeps_before) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    ASSERT_GT(timers.sleeps().size(), sleeps_before);
    const auto wait = timers.sleeps().back();
    EXPECT_LE(wait, c.lifetime);
    EXPECT_GT(wait, c.lifetime - std::chrono::minutes(10));

    // Before the expiry the stream goes on.
    timers.advance(wait - std::chrono::seconds(1));
    event_bus_->publish(at<de::HeartbeatReceived>("CP-" + c.what));
    EXPECT_NE(client->read().find("CP-" + c.what), std::string::npos);
    // At the expiry it ends with 1008, and the line names it.
    timers.advance(std::chrono::seconds(1));
    beast::flat_buffer b;
    client->ws.read(b, ec);
    EXPECT_EQ(ec, websocket::error::closed);
    EXPECT_EQ(client->ws.reason().code, websocket::close_code::policy_error);
    EXPECT_EQ(client->close_reason(), kCredentialExpiredReason);
    ASSERT_TRUE(wait_for_message(capture, kCredentialEndedText, c.what == "token" ? 1 : 2));
    EXPECT_EQ(capture.find(kCredentialEndedText).back().field("reason"), kCredentialExpiredReason);
  }
}

}  // namespace
}  // namespace radu::ws
