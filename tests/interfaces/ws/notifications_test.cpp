#include "interfaces/ws/notifications.hpp"

#include "interfaces/http/router/loggable_target.hpp"
#include "shared/log/capture.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace radu::ws {
namespace {

namespace de = domain::events;

// An event of type E at charge point `cp` (and time `t`), the other members defaulted.
template <class E>
E event_at(std::string cp, time::UtcDateTime t = {}) {
  E e{};
  e.charge_point_id = std::move(cp);
  e.timestamp = t;
  return e;
}

de::DomainEvent wrap(de::Event e) { return de::DomainEvent{"id", std::move(e), time::UtcDateTime::from_unix(0)}; }

TEST(NotificationQuery, FiltersByChargePointAndTypes) {
  const auto started = wrap(event_at<de::TransactionStarted>("CP1"));
  const auto stopped = wrap(event_at<de::TransactionStopped>("CP1"));
  const auto beat = wrap(event_at<de::HeartbeatReceived>("CP2"));
  const auto anonymous = wrap(de::Error{std::nullopt, "x", "y", {}});
  struct Case {
    std::string query;
    std::vector<bool> passes;  // started, stopped, beat, anonymous error
  };
  for (const Case& c :
       {Case{"", {true, true, true, true}},
        Case{"event_types=transaction_started,%20transaction_stopped", {true, true, false, false}},
        Case{"event_types=Transaction_Started", {false, false, false, false}},
        Case{"event_types=", {false, false, false, false}}, Case{"event_types=,error,", {false, false, false, true}},
        Case{"charge_point_id=CP1", {true, true, false, false}},
        Case{"charge_point_id=cp1", {false, false, false, false}},
        Case{"charge_point_id=CP2&event_types=heartbeat_received+&other=1", {false, false, true, false}},
        // Any Unicode white space around a name is trimmed, not only the ASCII blanks.
        Case{"event_types=%C2%A0heartbeat_received%E3%80%80,%0Berror", {false, false, true, true}}}) {
    auto q = parse_notification_query(c.query);
    ASSERT_TRUE(q) << c.query;
    const std::vector<bool> got{q->matches(started), q->matches(stopped), q->matches(beat), q->matches(anonymous)};
    EXPECT_EQ(got, c.passes) << c.query;
  }
  EXPECT_FALSE(parse_notification_query("charge_point_id=a&charge_point_id=b"));
  EXPECT_FALSE(parse_notification_query("token=a&token=b"));
  // The refusal's kind and the text the upgrade answers with.
  const auto twice = parse_notification_query("event_types=a&event_types=b");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind, NotificationQueryError::Kind::DuplicateKey);
  EXPECT_EQ(twice.error().message, "Failed to deserialize query string: duplicate field `event_types`");
  const auto malformed = parse_notification_query("event_types=%zz");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().kind, NotificationQueryError::Kind::Malformed);
  EXPECT_TRUE(malformed.error().message.starts_with("Failed to deserialize query string: "))
      << malformed.error().message;
  // The query is read within its bounds: in a request target more text follows it.
  const std::string target = "charge_point_id=CP1&event_types=x HTTP/1.1";
  const auto bounded = parse_notification_query(std::string_view(target).substr(0, 33));
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->event_types, "x");
}

TEST(NotificationQuery, WelcomeEchoesTheFiltersButNeverTheToken) {
  EXPECT_EQ(
      notification_welcome(parse_notification_query("token=secret").value()),
      R"({"filters":{"charge_point_id":null,"event_types":null},"message":"Connected to notification stream","type":"connected"})");
  EXPECT_EQ(
      notification_welcome(parse_notification_query("event_types=&charge_point_id=C%22P").value()),
      R"({"filters":{"charge_point_id":"C\"P","event_types":""},"message":"Connected to notification stream","type":"connected"})");
}

TEST(NotificationQuery, TokenIsMaskedInLoggedTargets) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {Case{"/api/v1/notifications/ws?token=abc.def.ghi", "/api/v1/notifications/ws?token=***"},
                        Case{"/x?a=1&token=kvocpp_1&token=2&b=token", "/x?a=1&token=***&token=***&b=token"},
                        Case{"/x?tokens=1&token", "/x?tokens=1&token=***"}, Case{"/x", "/x"}}) {
    EXPECT_EQ(http::loggable_target(c.in), c.out);
  }
}

TEST(NotificationHub, LimitsPerUserShareRevocationsAndClosing) {
  namespace websocket = boost::beast::websocket;
  using application::identity::Revocation;
  using Refusal = NotificationHub::Refusal;
  log::Capture capture(log::Level::info, std::string(kNotificationsLogTarget));
  boost::asio::io_context io;
  auto hub = NotificationHub::create(3, 2);
  auto client = [&](std::string user, std::optional<std::string> key = std::nullopt) {
    auto w = std::make_shared<ClientWake>(io.get_executor());
    w->user_id = std::move(user);
    w->api_key_id = std::move(key);
    w->username = w->user_id + "-name";
    return w;
  };
  auto a = client("u1", "k1"), b = client("u1"), c = client("u1"), d = client("u2", "k2"), e = client("u3");
  auto ta = hub->join(a, 0);
  std::optional<NotificationHub::Ticket> tc;
  {
    auto tb = hub->join(b, 0);
    ASSERT_TRUE(ta && tb);
    EXPECT_EQ(hub->join(c, 0).error(), Refusal::UserFull);  // u1 holds its share of 2
    auto td = hub->join(d, 0);
    ASSERT_TRUE(td);
    EXPECT_EQ(hub->join(e, 0).error(), Refusal::Full);  // 3 in all
  }
  // A ticket gives its place back, to its account's share as well.
  EXPECT_EQ(hub->size(), 1u);
  auto joined_c = hub->join(c, 0);
  ASSERT_TRUE(joined_c);
  tc.emplace(std::move(*joined_c));

  // A key's revocation ends that key's clients only; the account's other stream stays.
  hub->revoke({Revocation::Kind::ApiKey, "k1", application::identity::kApiKeyRevokedReason});
  io.poll();
  ASSERT_TRUE(a->ending);
  EXPECT_EQ(a->ending->code, websocket::close_code::policy_error);
  EXPECT_EQ(std::string(a->ending->reason.data(), a->ending->reason.size()), "API key revoked");
  EXPECT_FALSE(c->ending);
  const auto lines = capture.find(kCredentialEndedText);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field("username"), "u1-name");
  EXPECT_EQ(lines[0].field("reason"), "API key revoked");

  // A client whose credential was checked before a revocation is sent back to check it
  // again; with the count read afresh it joins.
  EXPECT_EQ(hub->join(e, 0).error(), Refusal::Revoked);
  auto te = hub->join(e, hub->revocations());
  ASSERT_TRUE(te);

  // An account's revocation ends every client of it, key or token; nobody else's.
  hub->revoke({Revocation::Kind::User, "u1", application::identity::kUserDeletedReason});
  io.poll();
  ASSERT_TRUE(c->ending);
  EXPECT_EQ(std::string(c->ending->reason.data(), c->ending->reason.size()), "User deleted");
  EXPECT_EQ(std::string(a->ending->reason.data(), a->ending->reason.size()),
            "API key revoked");  // the first end counts
  EXPECT_FALSE(e->ending);

  hub->close_all();
  io.poll();
  ASSERT_TRUE(e->ending);
  EXPECT_EQ(e->ending->code, websocket::close_code::going_away);
  EXPECT_EQ(c->ending->code, websocket::close_code::policy_error);
  EXPECT_EQ(hub->join(b, hub->revocations()).error(), Refusal::Closing);
}

// One notification client over loopback on the test's own io_context (one thread, so every
// step is the same on every run): the client's WebSocket, its run on the server's side
// (`ended` once it returns) and its wake, with the welcome already read.
struct LoopbackNotificationClient {
  using tcp = boost::asio::ip::tcp;

  explicit LoopbackNotificationClient(std::chrono::steady_clock::duration grace)
      : acceptor(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)), client(io) {
    namespace asio = boost::asio;
    client.next_layer().connect(acceptor.local_endpoint());
    NotificationSocket server{NotificationCorked(net::TimedStream(acceptor.accept(io.get_executor())))};
    int shaken = 0;
    server.async_accept([&](boost::system::error_code ec) { shaken += ec ? 0 : 1; });
    client.async_handshake("127.0.0.1", "/", [&](boost::system::error_code ec) { shaken += ec ? 0 : 1; });
    if (!run_until([&] { return shaken == 2; })) return;
    wake = std::make_shared<ClientWake>(io.get_executor());
    wake->grace_period = grace;
    auto ticket = hub->join(wake, 0);
    if (!ticket) return;
    asio::co_spawn(io, run_notification_client(std::move(server), bus, {}, std::move(*ticket), wake),
                   [this](std::exception_ptr) { ended = true; });
    boost::beast::flat_buffer welcome;
    bool welcomed = false;
    client.async_read(welcome, [&](boost::system::error_code ec, std::size_t) { welcomed = !ec; });
    started = run_until([&] { return welcomed; });
  }

  // Runs both sides until `done` holds; false only for a run that never gets there.
  template <class Done>
  bool run_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) io.run_one_for(std::chrono::milliseconds(10));
    return done();
  }

  boost::asio::io_context io{1};
  // Until the test lets it go: the loops above never find the io_context stopped.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{io.get_executor()};
  std::shared_ptr<application::events::EventBus> bus = application::events::EventBus::create();
  std::shared_ptr<NotificationHub> hub = NotificationHub::create(1);
  tcp::acceptor acceptor;
  boost::beast::websocket::stream<tcp::socket> client;
  std::shared_ptr<ClientWake> wake;
  bool started = false;
  bool ended = false;
};

// A client whose frame the WebSocket layer must fail while the stream closes with 1001: the
// layer's failing read keeps the read side and waits for the write side to send its own
// Close, while the closing handshake holds the write side and waits for the read side.
// The frame arrives at each step of the going-away in turn (one handler of the server's
// side at a time on the test's own thread, so every step is the same on every run); the
// client's run must end every time, at the latest once its grace has passed.
TEST(NotificationClient, AFrameTheWebSocketLayerFailsAtAnyStepOfTheGoingAwayStillEndsTheClient) {
  bool swept = false;
  for (int step = 0; !swept; ++step) {
    SCOPED_TRACE("bad frame after " + std::to_string(step) + " handlers of the going-away");
    LoopbackNotificationClient stream(std::chrono::milliseconds(50));
    ASSERT_TRUE(stream.started);
    stream.io.poll();  // the client's side idles: a read pending, the writer waiting for events

    wake_going_away(stream.wake);
    for (int i = 0; i < step; ++i) {
      if (stream.io.poll_one() == 0) {
        swept = true;  // every step of the going-away has had its turn
        break;
      }
    }
    // A client's frame without a mask, which the server's side must fail.
    boost::asio::write(stream.client.next_layer(), boost::asio::buffer(std::string("\x81\x02hi", 4)));
    ASSERT_TRUE(stream.run_until([&] { return stream.ended; })) << "the client's run never ended";
  }
}

// The server's stop can wake a client just after its run ended on its own (the peer went
// away): the late wake-up ends nothing and arms no grace, so the connection's loop runs
// out of work at once instead of waiting out the grace.
TEST(NotificationClient, AWakeAfterTheClientsRunEndedLeavesItsLoopNothingToWaitFor) {
  LoopbackNotificationClient stream(std::chrono::hours(1));
  ASSERT_TRUE(stream.started);
  stream.client.next_layer().close();
  ASSERT_TRUE(stream.run_until([&] { return stream.ended; }));
  wake_going_away(stream.wake);
  stream.work.reset();
  stream.io.poll();
  EXPECT_FALSE(stream.wake->ending);
  EXPECT_TRUE(stream.io.stopped());
}

}  // namespace
}  // namespace radu::ws
