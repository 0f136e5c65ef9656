// The OCPP server over real sockets on loopback, with a Beast client and a small
// test-only handler that answers every CALL with {"action": name} and hands CALLRESULTs
// and CALLERRORs to the command sender.
#include "interfaces/ws/ocpp_server.hpp"
#include "application/charging/services/heartbeat_monitor.hpp"
#include "interfaces/ws/auth.hpp"
#include "interfaces/ws/connection.hpp"
#include "interfaces/ws/handshake.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "infrastructure/crypto/password.hpp"
#include "infrastructure/crypto/station_secret.hpp"
#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/test_support.hpp"
#include "shared/async/oneshot.hpp"
#include "shared/log/capture.hpp"
#include "shared/encoding/text_cap.hpp"
#include "shared/metrics/metrics.hpp"
#include "shared/types/ocpp_frame.hpp"
#include "support/async_util.hpp"
#include "support/manual_timer.hpp"

namespace radu::ws {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using application::charging::commands::CommandReply;
using application::charging::commands::CommandSender;
using application::charging::session::SessionRegistry;
using application::events::EventBus;
using ClientWs = websocket::stream<beast::tcp_stream>;
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

// What the server handed the handlers: texts, and how many came with a frame that differs
// from what the frame parser makes of the text.
struct Handed {
  std::atomic<int> texts{0};
  std::atomic<int> mismatches{0};
};

// Holds a handler's answer until the test sends on `open` (one call only).
struct Gate {
  Gate() {
    auto [tx, rx] = async::make_oneshot<bool>();
    open.emplace(std::move(tx));
    held.emplace(std::move(rx));
  }
  std::mutex mutex;
  std::optional<async::OneshotSender<bool>> open;
  std::optional<async::OneshotReceiver<bool>> held;
  std::atomic<bool> entered{false};
};

// Holds the connection loop's own thread inside a handler of the call "HoldTheLoop", so
// that nothing else on that loop runs until the test sets `release`: what comes due
// meanwhile then runs in the order the loop queued it.
struct LoopHold {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> entered{false};
};

class EchoHandler final : public OcppMessageHandler {
 public:
  EchoHandler(std::string id, OcppVersion v, std::shared_ptr<CommandSender> sender, std::chrono::milliseconds delay,
              std::shared_ptr<Handed> handed, std::shared_ptr<Gate> gate, std::shared_ptr<LoopHold> hold)
      : id_(std::move(id)),
        version_(v),
        sender_(std::move(sender)),
        delay_(delay),
        handed_(std::move(handed)),
        gate_(std::move(gate)),
        hold_(std::move(hold)) {}

  asio::awaitable<std::optional<std::string>> handle_frame(
      std::string_view text, std::expected<types::OcppFrame, types::OcppFrameError> frame) override {
    handed_->texts.fetch_add(1);
    if (frame != types::OcppFrame::parse(text)) handed_->mismatches.fetch_add(1);
    return handle_message(text);
  }

  asio::awaitable<std::optional<std::string>> handle_message(std::string_view text) override {
    auto frame = types::OcppFrame::parse(text);
    if (!frame) co_return std::nullopt;
    if (auto* call = frame->if_call()) {
      if (hold_ && call->action == "HoldTheLoop") {
        hold_->entered.store(true);
        hold_->released.wait();
      }
      if (delay_.count() > 0) {
        asio::steady_timer timer(co_await asio::this_coro::executor, delay_);
        co_await timer.async_wait(kAsTuple);
      }
      if (gate_) {
        std::optional<async::OneshotReceiver<bool>> held;
        {
          std::lock_guard lock(gate_->mutex);
          held.swap(gate_->held);
        }
        gate_->entered.store(true);
        if (held) (void)co_await held->recv();
      }
      json::Object payload{{"action", json::Value(call->action)}};
      co_return types::OcppFrame(types::CallResult{call->unique_id, std::move(payload)}).to_json();
    }
    if (auto* result = frame->if_call_result()) {
      sender_->handle_response(id_, result->unique_id, result->payload);
    } else if (auto* error = frame->if_call_error()) {
      sender_->handle_error(id_, error->unique_id, error->error_code, error->error_description);
    }
    co_return std::nullopt;
  }
  OcppVersion version() const override { return version_; }
  std::string_view charge_point_id() const override { return id_; }

 private:
  std::string id_;
  OcppVersion version_;
  std::shared_ptr<CommandSender> sender_;
  std::chrono::milliseconds delay_;
  std::shared_ptr<Handed> handed_;
  std::shared_ptr<Gate> gate_;
  std::shared_ptr<LoopHold> hold_;
};

class EchoAdapter final : public ProtocolAdapter {
 public:
  EchoAdapter(OcppVersion v, std::shared_ptr<CommandSender> sender, std::chrono::milliseconds delay,
              std::shared_ptr<Handed> handed, std::shared_ptr<Gate> gate, std::shared_ptr<LoopHold> hold)
      : version_(v),
        sender_(std::move(sender)),
        delay_(delay),
        handed_(std::move(handed)),
        gate_(std::move(gate)),
        hold_(std::move(hold)) {}
  std::unique_ptr<OcppMessageHandler> create_handler(std::string id) override {
    return std::make_unique<EchoHandler>(std::move(id), version_, sender_, delay_, handed_, gate_, hold_);
  }
  OcppVersion version() const override { return version_; }

 private:
  OcppVersion version_;
  std::shared_ptr<CommandSender> sender_;
  std::chrono::milliseconds delay_;
  std::shared_ptr<Handed> handed_;
  std::shared_ptr<Gate> gate_;
  std::shared_ptr<LoopHold> hold_;
};

struct Client {
  std::unique_ptr<ClientWs> ws;
  std::string subprotocol;
};

struct Received {
  std::string text;
  bool closed = false;
  std::uint16_t code = 0;
  std::string reason;
  std::string error;
};

double metric(std::string_view name, const metrics::Labels& labels) { return metrics::counter(name, labels).Value(); }

class OcppServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = db::connect_database_blocking(dir_.url(), db::PoolOptions{});
    ASSERT_TRUE(db);
    db_ = std::make_unique<db::DbConnection>(std::move(*db));
    ASSERT_TRUE(db::Migrator::up_blocking(*db_));
    repos_ = std::make_shared<db::Repositories>(*db_);
  }
  void TearDown() override {
    stop();
    repos_.reset();
    if (db_) (void)db_->close_blocking();
  }

  void start(config::WsAuthConfig auth = {}, std::uint32_t per_minute = 600, std::chrono::milliseconds ping = 30s,
             std::chrono::milliseconds handler_delay = 0ms) {
    if (manual_time_) registry_ = SessionRegistry::create(clock_);
    sender_ = CommandSender::create(registry_, {500ms, manual_time_ ? &timers_ : nullptr});
    negotiator_ = std::make_shared<ProtocolNegotiator>();
    auto adapter = [&](OcppVersion v) {
      return std::make_shared<EchoAdapter>(v, sender_, handler_delay, handed_, gate_, hold_);
    };
    negotiator_->register_adapter(OcppVersion::V16, adapter(OcppVersion::V16));
    negotiator_->register_adapter(OcppVersion::V201, adapter(OcppVersion::V201));
    tcp::acceptor acceptor(threads_.context(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    port_ = acceptor.local_endpoint().port();
    OcppServerOptions options;
    options.ping_interval = ping;
    options.shutdown_grace = 20ms;
    options.close_grace = 100ms;
    options.answer_grace = answer_grace_;
    options.connection_threads = connection_threads_;
    options.max_outbound_backlog_bytes = backlog_limit_;
    options.max_unfinished_bytes_before_boot = before_boot_limit_;
    options.handshake_timeout = handshake_timeout_;
    options.max_legacy_hash_checks = max_legacy_hash_checks_;
    if (manual_time_) {
      // One connection loop, so the test knows every sleeper: the loop's ping schedule
      // and the heap trim.
      options.clock = &clock_;
      options.timers = &timers_;
      options.connection_threads = 1;
      // The trim's sleep never comes due here, so it stays one parked sleeper.
      options.heap_trim_period = std::chrono::hours(24);
    }
    OcppServer server(config::OcppServerConfig{"127.0.0.1", 300, port_}, negotiator_, registry_, sender_, bus_, repos_,
                      per_minute, std::move(auth), std::move(options));
    server.with_shutdown(shutdown_.signal());
    stop_handle_ = server.stop_handle();
    done_ = radu::test::spawn(
        threads_.context(),
        [server = std::move(server), acceptor = std::move(acceptor)]() mutable -> asio::awaitable<void> {
          co_await server.run(std::move(acceptor));
        });
  }

  void stop() {
    if (!done_.valid()) return;
    shutdown_.trigger();
    if (manual_time_) {
      // The shutdown's grace and the Close frames' graces end as time is moved on.
      const auto deadline = std::chrono::steady_clock::now() + kPatience;
      while (done_.wait_for(5ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
        advance(100ms);
      }
    }
    ASSERT_EQ(done_.wait_for(kPatience), std::future_status::ready);
    done_.get();
  }

  // Manual time: the clock first, then the sleeps that are due by it.
  void advance(std::chrono::milliseconds d) {
    clock_.advance(d);
    timers_.advance(d);
  }

  // Runs the client side until `pred` holds; false after `kPatience`.
  template <class P>
  bool drive_until(P pred) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      client_io_.restart();
      client_io_.run_one_for(5ms);
    }
    return true;
  }

  asio::awaitable<std::expected<Client, std::string>> dial_task(std::string path, std::optional<std::string> protocols,
                                                                std::optional<std::string> auth) {
    auto ws = std::make_unique<ClientWs>(co_await asio::this_coro::executor);
    beast::get_lowest_layer(*ws).expires_after(kPatience);
    if (dial_source_) {
      // Another loopback address than the server's, as a second peer address.
      boost::system::error_code bec;
      beast::get_lowest_layer(*ws).socket().open(tcp::v4(), bec);
      if (!bec) beast::get_lowest_layer(*ws).socket().bind(tcp::endpoint(*dial_source_, 0), bec);
      if (bec) co_return std::unexpected(bec.message());
    }
    auto [ec] = co_await beast::get_lowest_layer(*ws).async_connect(
        tcp::endpoint(asio::ip::address_v4::loopback(), port_), kAsTuple);
    if (ec) co_return std::unexpected(ec.message());
    ws->set_option(websocket::stream_base::decorator([protocols, auth](websocket::request_type& req) {
      if (protocols) req.set(beast::http::field::sec_websocket_protocol, *protocols);
      if (auth) req.set(beast::http::field::authorization, *auth);
    }));
    websocket::response_type res;
    auto [hec] = co_await ws->async_handshake(res, "127.0.0.1", path, kAsTuple);
    if (hec) {
      co_return std::unexpected(hec.message() + " (HTTP " + std::to_string(res.result_int()) + ") " + res.body());
    }
    beast::get_lowest_layer(*ws).expires_never();
    Client c{std::move(ws), std::string(res[beast::http::field::sec_websocket_protocol])};
    co_return c;
  }
  std::expected<Client, std::string> dial(std::string path, std::optional<std::string> protocols = {},
                                          std::optional<std::string> auth = {}) {
    return radu::test::run(client_io_, dial_task(std::move(path), std::move(protocols), std::move(auth)));
  }

  static asio::awaitable<Received> receive_task(ClientWs& ws) {
    beast::get_lowest_layer(ws).expires_after(kPatience);
    beast::flat_buffer buffer;
    auto [ec, n] = co_await ws.async_read(buffer, kAsTuple);
    (void)n;
    beast::get_lowest_layer(ws).expires_never();
    Received r;
    // A Close frame counts even when answering it fails (the server shuts the stream down
    // shortly after sending it).
    if (ec == websocket::error::closed || (ec && ws.reason().code != websocket::close_code::none)) {
      r.closed = true;
      r.code = ws.reason().code;
      r.reason = std::string(ws.reason().reason.c_str());
    } else if (ec) {
      r.error = ec.message();
    } else {
      r.text = beast::buffers_to_string(buffer.data());
    }
    co_return r;
  }
  Received receive(Client& c) { return radu::test::run(client_io_, receive_task(*c.ws)); }

  static asio::awaitable<void> send_task(ClientWs& ws, std::string text) {
    ws.text(true);
    co_await ws.async_write(asio::buffer(text), kAsTuple);
  }
  void send(Client& c, std::string text) { radu::test::run(client_io_, send_task(*c.ws, std::move(text))); }

  static asio::awaitable<void> close_task(ClientWs& ws) {
    co_await ws.async_close(websocket::close_code::normal, kAsTuple);
  }
  void close(Client& c) { radu::test::run(client_io_, close_task(*c.ws)); }

  static asio::awaitable<void> ping_task(ClientWs& ws) { co_await ws.async_ping({}, kAsTuple); }

  domain::events::EventVariant next_event() {
    auto e = radu::test::run(client_io_, events_.recv(), kPatience);
    if (!e) throw std::runtime_error("no event");
    return e->event.value;
  }

  // Waits (really) until `pred` holds, up to `limit`: for the registry's and the metrics'
  // states, which tell no one when they change.
  template <class P>
  static bool eventually(P pred, std::chrono::milliseconds limit = kPatience) {
    return radu::test::poll_until(pred, limit);
  }

  // How long a test waits for what must come before it fails: only a broken server needs
  // it, a slow machine never.
  static constexpr std::chrono::milliseconds kPatience = 30s;

  db::testing::TempDir dir_;
  std::unique_ptr<db::DbConnection> db_;
  std::shared_ptr<db::Repositories> repos_;
  radu::test::IoThreads threads_{2};
  asio::io_context client_io_;
  // Set before start(): the server's clock and sleeps (pings, graces, the command time-out
  // and the reconnect debounce) move only with advance().
  bool manual_time_ = false;
  // Keeps the run's stopped connection loops; it goes after the timer source below, so a
  // sleep still parked there never outlives the loop it would resume on.
  std::shared_ptr<OcppServerStop> stop_handle_;
  time::ManualClock clock_;
  radu::test::ManualTimerSource timers_{radu::test::ManualTimerSource::Mode::manual};
  std::shared_ptr<SessionRegistry> registry_ = SessionRegistry::create();
  std::shared_ptr<EventBus> bus_ = EventBus::create();
  application::events::EventSubscriber events_ = bus_->subscribe();
  std::shared_ptr<CommandSender> sender_;
  std::shared_ptr<ProtocolNegotiator> negotiator_;
  std::shared_ptr<Handed> handed_ = std::make_shared<Handed>();
  std::shared_ptr<Gate> gate_;  // set before start(): calls wait for the test to open it
  std::shared_ptr<LoopHold> hold_ = std::make_shared<LoopHold>();
  async::ShutdownCoordinator shutdown_{5};
  std::future<void> done_;
  std::uint16_t port_ = 0;
  std::size_t backlog_limit_ = 4 * 1024 * 1024;
  std::size_t before_boot_limit_ = 64 * 1024;
  std::chrono::milliseconds handshake_timeout_ = 10s;
  std::size_t max_legacy_hash_checks_ = 32;
  // Set: the client's sockets leave from this address.
  std::optional<asio::ip::address> dial_source_;
  std::chrono::milliseconds answer_grace_ = 100ms;
  std::size_t connection_threads_ = 0;  // 0: one loop per core (manual time: one)
};

// A peer on a bare socket: it writes what the test gives it and reads (and drops) what
// the server sends only when told to, so it can stop half-way through its upgrade
// request, or read everything but never answer a Close.
struct RawStopPeer {
  explicit RawStopPeer(asio::io_context& io) : socket(io) {}
  tcp::socket socket;
  std::size_t received = 0;
  bool ended = false;  // the server's side of the socket has gone (EOF or an error)
};

asio::awaitable<void> raw_stop_peer_write(RawStopPeer& peer, std::string text) {
  co_await asio::async_write(peer.socket, asio::buffer(text), kTuple);
}

// Reads until the upgrade answer's blank line, then keeps reading (dropping every byte)
// until the server's side ends; never writes.
asio::awaitable<void> raw_stop_peer_drain(RawStopPeer& peer) {
  std::array<char, 4096> chunk{};
  for (;;) {
    auto [ec, n] = co_await peer.socket.async_read_some(asio::buffer(chunk), kTuple);
    peer.received += n;
    if (ec) break;
  }
  peer.ended = true;
}

std::string raw_stop_upgrade(std::string_view path) {
  return "GET " + std::string(path) +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

TEST_F(OcppServerTest, SubprotocolNegotiationPrefersTheNewestVersion) {
  start();
  struct Case {
    std::optional<std::string> header;
    std::string answered;
    std::string version;
  };
  const Case cases[] = {
      {"ocpp1.6, ocpp2.0.1", "ocpp2.0.1", "2.0.1"},
      {" ocpp1.6 ", "ocpp1.6", "1.6"},
      {std::nullopt, "", "1.6"},
      {"OCPP2.0.1", "", "1.6"},  // fallback to the lowest version, no subprotocol answered
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "NEG" + std::to_string(n++);
    auto client = dial("/ocpp/" + id, c.header);
    ASSERT_TRUE(client) << client.error();
    EXPECT_EQ(client->subprotocol, c.answered);
    auto event = next_event();
    auto* connected = std::get_if<domain::events::ChargePointConnected>(&event);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->charge_point_id, id);
    EXPECT_EQ(connected->ocpp_version, c.version);
    EXPECT_TRUE(connected->remote_addr && connected->remote_addr->starts_with("127.0.0.1:"));
    close(*client);
    next_event();  // its disconnect
  }
}

TEST_F(OcppServerTest, RepliesComeBackInOrderAndAreCounted) {
  start({}, 600, 30s, 20ms);  // a handler slow enough that replies could overtake each other
  auto client = dial("/ocpp/CP1");
  ASSERT_TRUE(client);
  const double inbound = metric(kMessagesMetric, {{"direction", "inbound"}, {"type", "text"}});
  const double outbound = metric(kMessagesMetric, {{"direction", "outbound"}, {"type", "text"}});
  for (const char* action : {"Heartbeat", "BootNotification", "StatusNotification"}) {
    send(*client, std::string("[2,\"") + action + "\",\"" + action + "\",{}]");
  }
  for (const char* action : {"Heartbeat", "BootNotification", "StatusNotification"}) {
    EXPECT_EQ(receive(*client).text, std::string("[3,\"") + action + "\",{\"action\":\"" + action + "\"}]");
  }
  EXPECT_EQ(metric(kMessagesMetric, {{"direction", "inbound"}, {"type", "text"}}), inbound + 3);
  EXPECT_EQ(metric(kMessagesMetric, {{"direction", "outbound"}, {"type", "text"}}), outbound + 3);
  EXPECT_EQ(metrics::gauge("ocpp_connected_stations").Value(), 1.0);
}

TEST_F(OcppServerTest, EveryTextReachesTheHandlerReadOnceAsTheFrameParserReadsIt) {
  start();
  auto client = dial("/ocpp/CP1");
  ASSERT_TRUE(client);
  const char* texts[] = {
      R"([2,"a","Heartbeat",{"b":1,"a":2.50}])",  // answered
      "not json",
      "{\"a\":1}",   // JSON, but no array
      R"([9,"x"])",  // unknown type, yet a unique id for the span
      "[]",
      R"([2,"b","Heartbeat",{}])",  // answered
  };
  for (const char* text : texts) send(*client, text);
  EXPECT_EQ(receive(*client).text, R"([3,"a",{"action":"Heartbeat"}])");
  EXPECT_EQ(receive(*client).text, R"([3,"b",{"action":"Heartbeat"}])");
  EXPECT_EQ(handed_->texts.load(), 6);
  EXPECT_EQ(handed_->mismatches.load(), 0);
}

TEST_F(OcppServerTest, MessagesOfEverySizeAroundTheReadStepsArriveWhole) {
  // The reader waits with a small buffer, grows it for a larger message and gives it back
  // afterwards: sizes below, at and beyond each step, pipelined and one after another.
  start({}, 600, 30s);
  auto client = dial("/ocpp/CP1");
  ASSERT_TRUE(client);
  const std::vector<std::size_t> sizes = {40, 63, 64, 65, 300, 1536, 1537, 40000, 41, 16 * 1024 + 1, 64};
  auto call = [](std::size_t i, std::size_t bytes) {
    const std::string head = "[2,\"m" + std::to_string(i) + "\",\"Heartbeat\",{\"p\":\"";
    const std::string tail = "\"}]";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
  };
  auto reply = [](std::size_t i) { return "[3,\"m" + std::to_string(i) + "\",{\"action\":\"Heartbeat\"}]"; };
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string text = call(i, sizes[i]);
    ASSERT_EQ(text.size(), sizes[i]);
    send(*client, text);
  }
  for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(receive(*client).text, reply(i)) << "pipelined " << sizes[i];
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    send(*client, call(i, sizes[i]));
    EXPECT_EQ(receive(*client).text, reply(i)) << "one at a time " << sizes[i];
  }
}

TEST_F(OcppServerTest, BasicAuthenticationOutcomes) {
  {
    radu::test::IoThreads io(1);
    auto cp = domain::ChargePoint::create("CP1");
    auto saved = radu::test::spawn(io.context(), repos_->charge_points()->save(cp)).get();
    ASSERT_TRUE(saved);
    auto hash = crypto::hash_password("pa:ss", 4);
    ASSERT_TRUE(hash);
    ASSERT_TRUE(radu::test::spawn(io.context(), repos_->charge_points()->set_password_hash("CP1", *hash)).get());
    ASSERT_TRUE(
        radu::test::spawn(io.context(), repos_->charge_points()->save(domain::ChargePoint::create("NOPW"))).get());
  }
  start(config::WsAuthConfig{"Basic", false});
  auto basic = [](std::string_view b64) { return "Basic " + std::string(b64); };
  struct Case {
    std::string id;
    std::optional<std::string> auth;
    std::string close_reason;  // empty: admitted
  };
  const Case cases[] = {
      {"CP1", std::nullopt, std::string(kBasicAuthRequiredText)},
      {"CP1", "basic Q1AxOnBhOnNz", std::string(kBasicAuthRequiredText)},  // scheme in lower case
      {"CP1", basic("Q1AxOnBhOnN"), std::string(kBasicAuthRequiredText)},  // padding missing
      {"CP1", basic("Q1AyOnBhOnNz"), "Basic Auth username 'CP2' does not match charge point ID 'CP1'"},
      {"CP1", basic("Q1AxOndyb25n"), "Invalid password"},        // CP1:wrong
      {"CPX", basic("Q1BYOng="), "Unknown charge point 'CPX'"},  // CPX:x
      {"NOPW", basic("Tk9QVzp4"), "Charge point 'NOPW' has no password configured — set one via the API"},
      {"CP1", basic("Q1AxOnBhOnNz"), ""},  // CP1:pa:ss
  };
  // A refusal is the upgrade's answer (401 with the reason), never an open connection.
  for (const auto& c : cases) {
    auto client = dial("/ocpp/" + c.id, std::nullopt, c.auth);
    if (c.close_reason.empty()) {
      ASSERT_TRUE(client) << client.error();
      ASSERT_TRUE(eventually([&] { return registry_->is_connected(c.id); }));
      close(*client);
      continue;
    }
    ASSERT_FALSE(client) << c.close_reason;
    EXPECT_NE(client.error().find("(HTTP 401) " + c.close_reason), std::string::npos) << client.error();
    EXPECT_FALSE(registry_->is_connected(c.id));
  }
}

// The stored hash as the table holds it now.
std::optional<std::string> stored_password_hash(db::Repositories& repos, const std::string& id) {
  radu::test::IoThreads io(1);
  auto found = radu::test::spawn(io.context(), repos.charge_points()->find_by_id(id)).get();
  if (!found || !*found) return std::nullopt;
  return (*found)->password_hash;
}

void store_station(db::Repositories& repos, const std::string& id, std::optional<std::string> hash) {
  radu::test::IoThreads io(1);
  ASSERT_TRUE(radu::test::spawn(io.context(), repos.charge_points()->save(domain::ChargePoint::create(id))).get());
  if (hash) {
    ASSERT_TRUE(radu::test::spawn(io.context(), repos.charge_points()->set_password_hash(id, *hash)).get());
  }
}

std::string basic_header(const std::string& user, const std::string& password) {
  const std::string plain = user + ":" + password;
  std::string out(beast::detail::base64::encoded_size(plain.size()), '\0');
  out.resize(beast::detail::base64::encode(out.data(), plain.data(), plain.size()));
  return "Basic " + out;
}

// A hash stored in the bcrypt form keeps working; after the first good check the table
// holds the station form of the same password, which the next connection is checked
// against. A wrong password leaves the stored hash as it was.
TEST_F(OcppServerTest, AStoredBcryptHashKeepsWorkingAndIsReplacedByTheStationForm) {
  auto bcrypt = crypto::hash_password("old-station-key", 4);
  ASSERT_TRUE(bcrypt);
  store_station(*repos_, "CP1", *bcrypt);
  start(config::WsAuthConfig{"basic", false});

  auto wrong = dial("/ocpp/CP1", std::nullopt, basic_header("CP1", "not-the-key"));
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("(HTTP 401)"), std::string::npos) << wrong.error();
  EXPECT_EQ(stored_password_hash(*repos_, "CP1"), *bcrypt);

  log::Capture capture(log::Level::info);
  const auto verified = [&capture] { return capture.find("[CP1] Basic Auth verified successfully").size(); };
  auto good = dial("/ocpp/CP1", std::nullopt, basic_header("CP1", "old-station-key"));
  ASSERT_TRUE(good) << good.error();
  ASSERT_TRUE(eventually([&] { return registry_->is_connected("CP1"); }));
  EXPECT_EQ(verified(), 1u);
  const auto stored = stored_password_hash(*repos_, "CP1");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(crypto::is_station_secret_hash(*stored));
  EXPECT_TRUE(crypto::verify_station_secret("old-station-key", *stored));
  close(*good);
  ASSERT_TRUE(eventually([&] { return !registry_->is_connected("CP1"); }));

  // The next connection is checked against the new form (and then meets the reconnect
  // debounce, which does not matter here); a wrong password still fails against it.
  auto again = dial("/ocpp/CP1", std::nullopt, basic_header("CP1", "old-station-key"));
  ASSERT_TRUE(again) << again.error();
  ASSERT_TRUE(eventually([&] { return verified() == 2; }));
  EXPECT_EQ(stored_password_hash(*repos_, "CP1"), stored);
  auto wrong_again = dial("/ocpp/CP1", std::nullopt, basic_header("CP1", "not-the-key"));
  ASSERT_FALSE(wrong_again);
  EXPECT_NE(wrong_again.error().find("(HTTP 401) " + std::string(kInvalidPasswordText)), std::string::npos)
      << wrong_again.error();
}

// With every bcrypt check slot taken (here: none at all) a station whose hash is still in
// the bcrypt form is told to retry later (503 at the upgrade) at once, instead of queueing;
// that is not counted as a failed authentication of its address (a limit of 1 would
// answer the second try 429).
TEST_F(OcppServerTest, ABusyBcryptLaneAsksTheStationToRetryAndCountsNoFailure) {
  auto bcrypt = crypto::hash_password("old-station-key", 4);
  ASSERT_TRUE(bcrypt);
  store_station(*repos_, "CP1", *bcrypt);
  max_legacy_hash_checks_ = 0;
  start(config::WsAuthConfig{"basic", false, 1});
  for (int round = 0; round < 2; ++round) {
    auto client = dial("/ocpp/CP1", std::nullopt, basic_header("CP1", "old-station-key"));
    ASSERT_FALSE(client);
    EXPECT_NE(client.error().find("(HTTP 503) " + std::string(kAuthBusyText)), std::string::npos) << client.error();
  }
  EXPECT_EQ(stored_password_hash(*repos_, "CP1"), *bcrypt);
}

// Once one charge point id has had its `auth_failures_per_minute` failed authentications
// from one address (wrong passwords and missing credentials alike), its next upgrade from
// there is answered 429 before anything is looked up or hashed, and counted; the
// address's other ids and the same id from another address are not affected.
TEST_F(OcppServerTest, FailedAuthenticationsOfOneIdFromOneAddressAreLimitedAtTheUpgrade) {
  auto hash = crypto::hash_station_secret("good-station-key");
  ASSERT_TRUE(hash);
  store_station(*repos_, "CP1", *hash);
  store_station(*repos_, "CP2", *hash);
  start(config::WsAuthConfig{"basic", false, 3});
  const double limited_before = metric(kAuthLimitedMetric, {});

  const std::optional<std::string> failing[] = {basic_header("CP1", "wrong-station-key"), std::nullopt,
                                                basic_header("CP1", "other-wrong-key")};
  for (std::size_t i = 0; i < 3; ++i) {
    auto client = dial("/ocpp/CP1", std::nullopt, failing[i]);
    ASSERT_FALSE(client) << i;
    EXPECT_NE(client.error().find("(HTTP 401)"), std::string::npos) << i << ": " << client.error();
  }
  log::Capture capture(log::Level::info);
  // Even the right password is refused for this id from this address now, without a check.
  auto blocked = dial("/ocpp/CP1", std::nullopt, basic_header("CP1", "good-station-key"));
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("(HTTP 429)"), std::string::npos) << blocked.error();
  EXPECT_EQ(metric(kAuthLimitedMetric, {}), limited_before + 1);
  EXPECT_FALSE(registry_->is_connected("CP1"));
  const auto logged = [&capture](std::string_view text) {
    const auto messages = capture.messages();
    return std::any_of(messages.begin(), messages.end(),
                       [text](const std::string& m) { return m.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(
      logged("WS authentication failure limit exceeded for IP 127.0.0.1 and charge point CP1, refusing connection"));
  EXPECT_FALSE(logged("Basic Auth verified"));

  auto neighbour = dial("/ocpp/CP2", std::nullopt, basic_header("CP2", "good-station-key"));
  ASSERT_TRUE(neighbour) << neighbour.error();
  EXPECT_TRUE(eventually([&] { return registry_->is_connected("CP2"); }));

  dial_source_ = asio::ip::make_address("127.0.0.2");
  auto other = dial("/ocpp/CP1", std::nullopt, basic_header("CP1", "good-station-key"));
  ASSERT_TRUE(other) << other.error();
  EXPECT_TRUE(eventually([&] { return registry_->is_connected("CP1"); }));
  close(*other);
  close(*neighbour);
}

// A site of 30 stations behind one address, one of them retrying a wrong password every
// 2.5 s for 90 s: that one is refused once it has used up its failures, the 29 others
// reconnect every time. Then an id-guessing loop from another address is refused as a
// whole once it has failed its bound of ids, while that address's station that is already
// connected stays connected.
TEST_F(OcppServerTest, AWrongPasswordBehindASharedAddressRefusesOnlyThatStation) {
  manual_time_ = true;
  auto hash = crypto::hash_station_secret("site-station-key");
  ASSERT_TRUE(hash);
  std::vector<std::string> good;
  for (int i = 1; i <= 29; ++i) good.push_back("SITE-" + std::to_string(i));
  for (const auto& id : good) store_station(*repos_, id, *hash);
  store_station(*repos_, "SITE-BAD", *hash);
  store_station(*repos_, "GUESSER-SITE", *hash);
  constexpr std::uint32_t kFailedIds = 40;
  // The per-address connection rate is not what this is about.
  start(config::WsAuthConfig{"basic", false, 20, kFailedIds}, 100000);
  const double limited_before = metric(kAuthLimitedMetric, {});
  const double ids_limited_before = metric(kAuthFailedIdsLimitedMetric, {});

  int bad_checked = 0;
  int bad_refused = 0;
  for (int round = 0; round <= 36; ++round) {  // 0 s … 90 s
    auto bad = dial("/ocpp/SITE-BAD", std::nullopt, basic_header("SITE-BAD", "wrong-station-key"));
    ASSERT_FALSE(bad) << "round " << round;
    if (bad.error().find("(HTTP 401)") != std::string::npos) {
      ++bad_checked;
    } else {
      EXPECT_NE(bad.error().find("(HTTP 429)"), std::string::npos) << bad.error();
      ++bad_refused;
    }
    std::vector<Client> clients;
    for (const auto& id : good) {
      auto client = dial("/ocpp/" + id, std::nullopt, basic_header(id, "site-station-key"));
      ASSERT_TRUE(client) << id << " round " << round << ": " << client.error();
      clients.push_back(std::move(*client));
    }
    for (const auto& id : good) {
      ASSERT_TRUE(eventually([&] { return registry_->is_connected(id); })) << id << " round " << round;
    }
    for (auto& client : clients) close(client);
    for (const auto& id : good) {
      ASSERT_TRUE(eventually([&] { return !registry_->is_connected(id); })) << id << " round " << round;
    }
    advance(2500ms);
  }
  // Its first 20 failures (0 s to 47.5 s) were checked, the next four refused; from 60 s
  // on, one failure has aged out before each retry: never more than 20 within 60 s.
  EXPECT_EQ(bad_refused, 4);
  EXPECT_EQ(bad_checked, 33);
  EXPECT_EQ(metric(kAuthLimitedMetric, {}), limited_before + bad_refused);

  dial_source_ = asio::ip::make_address("127.0.0.3");
  auto resident = dial("/ocpp/GUESSER-SITE", std::nullopt, basic_header("GUESSER-SITE", "site-station-key"));
  ASSERT_TRUE(resident) << resident.error();
  ASSERT_TRUE(eventually([&] { return registry_->is_connected("GUESSER-SITE"); }));
  std::size_t guessed = 0;
  for (; guessed < 1000; ++guessed) {
    const std::string id = "GUESS-" + std::to_string(guessed);
    auto guess = dial("/ocpp/" + id, std::nullopt, basic_header(id, "site-station-key"));
    ASSERT_FALSE(guess);
    if (guess.error().find("(HTTP 401)") == std::string::npos) {
      EXPECT_NE(guess.error().find("(HTTP 429)"), std::string::npos) << guess.error();
      break;
    }
  }
  EXPECT_EQ(guessed, kFailedIds);
  EXPECT_EQ(metric(kAuthFailedIdsLimitedMetric, {}), ids_limited_before + 1);
  EXPECT_TRUE(registry_->is_connected("GUESSER-SITE"));
  send(*resident, R"([2,"h1","Heartbeat",{}])");
  EXPECT_EQ(receive(*resident).text, R"([3,"h1",{"action":"Heartbeat"}])");
  // The site's address is not touched by it.
  dial_source_ = asio::ip::make_address("127.0.0.1");
  auto site = dial("/ocpp/SITE-1", std::nullopt, basic_header("SITE-1", "site-station-key"));
  ASSERT_TRUE(site) << site.error();
  EXPECT_TRUE(eventually([&] { return registry_->is_connected("SITE-1"); }));
  close(*site);
  close(*resident);
}

// The head of the server's answer to a raw upgrade request for `path` (bytes as given)
// on `socket`, read up to its blank line or the end of the stream. The socket stays open.
asio::awaitable<std::string> raw_upgrade_answer(tcp::socket& socket, std::uint16_t port, std::string path) {
  auto [cec] = co_await socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), kTuple);
  if (cec) co_return "connect failed: " + cec.message();
  co_await asio::async_write(socket, asio::buffer(raw_stop_upgrade(path)), kTuple);
  std::string answer;
  std::array<char, 4096> chunk{};
  while (answer.find("\r\n\r\n") == std::string::npos) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), kTuple);
    answer.append(chunk.data(), n);
    if (ec) break;
  }
  co_return answer;
}

// An id that is not valid UTF-8 or holds a control character would reach every answer,
// event and log line about the station: its upgrade is refused with 400 and nothing is
// registered. Every other id is taken as the path gives it.
TEST_F(OcppServerTest, AnIdThatIsNotUtf8OrHoldsAControlCharacterIsRefusedWith400) {
  start();
  log::Capture capture(log::Level::error);
  struct Case {
    std::string path;
    std::string status_line;
    std::string id;
  };
  const Case cases[] = {
      {"/ocpp/CP\xFF", "HTTP/1.1 400 Bad Request", "CP\xFF"},
      {"/ocpp/\xC3\x28x", "HTTP/1.1 400 Bad Request", "\xC3\x28x"},    // a cut sequence
      {"/ocpp/CP\xC2\x85", "HTTP/1.1 400 Bad Request", "CP\xC2\x85"},  // U+0085, a control character
      {"/ocpp/CP-\xC3\xA9/\xE2\x82\xAC", "HTTP/1.1 101 Switching Protocols", "CP-\xC3\xA9/\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_line + " " + c.path);
    tcp::socket socket(client_io_);
    const std::string answer = radu::test::run(client_io_, raw_upgrade_answer(socket, port_, c.path));
    EXPECT_TRUE(answer.starts_with(c.status_line + "\r\n")) << answer;
    if (c.status_line.find("400") != std::string::npos) {
      EXPECT_NE(answer.find("\r\n\r\n" + std::string(kUnusableIdText)), std::string::npos) << answer;
      EXPECT_FALSE(registry_->is_connected(c.id));
    } else {
      EXPECT_TRUE(eventually([&] { return registry_->is_connected(c.id); }));
    }
  }
  EXPECT_TRUE(eventually([&] {
    std::size_t refused = 0;
    for (const auto& m : capture.messages()) refused += m.ends_with(": " + std::string(kUnusableIdText));
    return refused == 3;
  })) << ::testing::PrintToString(capture.messages());
}

// The handling of a message runs inside the connection's span and the message's span, so
// the lines of the handler and of what it calls carry both; and a station's outside text
// in those lines (a unique id of a megabyte) is cut at the cap, while the reply on the
// wire keeps it whole.
TEST_F(OcppServerTest, HandlerLinesCarryBothSpansAndOutsideTextIsCapped) {
  // The test's handler accepts no BootNotification: a megabyte message needs the limit
  // before one lifted.
  before_boot_limit_ = 4 * 1024 * 1024;
  start();
  auto client = dial("/ocpp/CP1");
  ASSERT_TRUE(client);
  log::Capture capture(log::Level::info);
  send(*client, R"([3,"abc",{}])");
  ASSERT_TRUE(eventually(
      [&] { return !capture.find(std::string(application::charging::commands::kLogUnknownResponse)).empty(); }));
  const auto line = capture.find(std::string(application::charging::commands::kLogUnknownResponse)).front();
  ASSERT_EQ(line.spans.size(), 2u) << line.line();
  EXPECT_EQ(line.spans[0].name, "ws_connection");
  EXPECT_EQ(line.spans[1].name, "ocpp_msg");
  EXPECT_EQ(line.span_field("charge_point_id"), "CP1");
  EXPECT_EQ(line.span_field("ocpp_version"), "OCPP 1.6");
  EXPECT_TRUE(line.span_field("remote_addr").has_value());
  EXPECT_EQ(line.span_field("cp"), "CP1");
  EXPECT_EQ(line.span_field("unique_id"), "abc");
  // The reply's line belongs to the writer: the connection's span only.
  send(*client, R"([2,"h1","Heartbeat",{}])");
  EXPECT_EQ(receive(*client).text, R"([3,"h1",{"action":"Heartbeat"}])");
  ASSERT_TRUE(eventually([&] { return !capture.find("[CP1] -> [3,\"h1\",{\"action\":\"Heartbeat\"}]").empty(); }));
  const auto sent = capture.find("[CP1] -> [3,\"h1\",{\"action\":\"Heartbeat\"}]").front();
  ASSERT_EQ(sent.spans.size(), 1u) << sent.line();
  EXPECT_EQ(sent.spans[0].name, "ws_connection");

  capture.clear();
  const std::string huge(1 << 20, 'u');
  send(*client, "[3,\"" + huge + "\",{}]");
  send(*client, "[2,\"" + huge + "\",\"Heartbeat\",{}]");
  EXPECT_EQ(receive(*client).text, "[3,\"" + huge + "\",{\"action\":\"Heartbeat\"}]");  // whole on the wire
  ASSERT_TRUE(eventually(
      [&] { return capture.find(std::string(application::charging::commands::kLogUnknownResponse)).size() == 1; }));
  const std::string cut = std::string(encoding::kMaxLoggedTextBytes, 'u') + "…";
  const auto unknown = capture.find(std::string(application::charging::commands::kLogUnknownResponse)).front();
  EXPECT_EQ(unknown.field("message_id"), cut);
  EXPECT_EQ(unknown.span_field("unique_id"), cut);
  // No line of the whole exchange holds the id whole.
  const std::size_t bound = encoding::kMaxLoggedTextBytes + 64;
  for (const auto& e : capture.events()) {
    EXPECT_LT(e.message.size(), bound) << e.message.substr(0, 80);
    for (const auto& f : e.fields) EXPECT_LT(f.text().size(), bound) << f.name;
    for (const auto& span : e.spans) {
      for (const auto& f : span.fields) EXPECT_LT(f.text().size(), bound) << span.name << "." << f.name;
    }
  }
}

TEST_F(OcppServerTest, PerAddressLimitRefusesAtTheUpgradeWith429) {
  start({}, 2);
  auto a = dial("/A");
  auto b = dial("/B");
  ASSERT_TRUE(a && b);
  auto refused = dial("/C");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("(HTTP 429)"), std::string::npos) << refused.error();
  EXPECT_FALSE(registry_->is_connected("C"));
}

// The connection rate is judged once the upgrade's target is read: a guesser at 100
// connections a second for 60 s from the address of 5 known stations (the default limits)
// uses up the address's budget, and every reconnect of the 5 (one every 2 s, past the
// reconnect debounce) is admitted all the same.
TEST_F(OcppServerTest, AGuessersConnectionRateNeverRefusesTheKnownStationsOfItsAddress) {
  manual_time_ = true;
  auto hash = crypto::hash_station_secret("site-station-key");
  ASSERT_TRUE(hash);
  std::vector<std::string> site;
  for (int i = 1; i <= 5; ++i) site.push_back("KNOWN-" + std::to_string(i));
  for (const auto& id : site) store_station(*repos_, id, *hash);
  start(config::WsAuthConfig{"basic", false});  // 600 connections a minute per address
  const auto reconnect_all = [&](const std::string& when) {
    std::vector<Client> clients;
    for (const auto& id : site) {
      auto client = dial("/ocpp/" + id, std::nullopt, basic_header(id, "site-station-key"));
      ASSERT_TRUE(client) << id << " " << when << ": " << client.error();
      clients.push_back(std::move(*client));
    }
    for (const auto& id : site) ASSERT_TRUE(eventually([&] { return registry_->is_connected(id); })) << id;
    for (auto& client : clients) close(client);
    for (const auto& id : site) ASSERT_TRUE(eventually([&] { return !registry_->is_connected(id); })) << id;
  };
  reconnect_all("first");  // now known at 127.0.0.1
  advance(2000ms);
  std::size_t guesses = 0;
  std::size_t rate_refused = 0;
  for (int step = 0; step < 30; ++step) {  // 2 s a step
    for (int i = 0; i < 200; ++i, ++guesses) {
      const std::string id = "GUESS-" + std::to_string(guesses);
      auto guess = dial("/ocpp/" + id, std::nullopt, basic_header(id, "a-guess"));
      ASSERT_FALSE(guess);
      if (guess.error().find("Too many connections from this address") != std::string::npos) ++rate_refused;
    }
    reconnect_all("step " + std::to_string(step));
    advance(2000ms);
  }
  // The address's budget was used up by the guesser (600 of its connections a minute).
  EXPECT_GE(rate_refused, guesses - 600 * 2);
  EXPECT_GT(rate_refused, 0u);
}

TEST_F(OcppServerTest, EvictionDebounceAndTheirEvents) {
  // Manual time: the pending call cannot time out, an unanswered Close waits for its peer,
  // and the reconnect debounce sees no time pass.
  manual_time_ = true;
  start();
  auto first = dial("/ocpp/CP1");
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<domain::events::ChargePointConnected>(next_event()));
  // a call pending on the first connection fails when it is replaced
  auto pending = radu::test::spawn(threads_.context(), sender_->send_command("CP1", "Reset", json::Object{}));
  EXPECT_EQ(types::OcppFrame::parse(receive(*first).text)->unique_id(), "CS-1");

  auto second = dial("/ocpp/CP1");
  ASSERT_TRUE(second);
  // The new connection reports the eviction before itself. The old one has sent its Close
  // but ends only once its peer answers it, which the test has not let it do yet.
  auto e1 = next_event();
  ASSERT_TRUE(std::holds_alternative<domain::events::ChargePointDisconnected>(e1));
  const auto& reason = std::get<domain::events::ChargePointDisconnected>(e1).reason;
  ASSERT_TRUE(reason);
  EXPECT_EQ(*reason, "Evicted by new connection");
  EXPECT_TRUE(std::holds_alternative<domain::events::ChargePointConnected>(next_event()));
  ASSERT_EQ(pending.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(pending.get().error().to_string(), "Invalid response: Channel closed");

  auto evicted = receive(*first);
  EXPECT_TRUE(evicted.closed);
  EXPECT_EQ(evicted.code, 1000);
  EXPECT_EQ(evicted.reason, "Evicted by new connection");
  auto e3 = next_event();  // the old connection's own cleanup
  ASSERT_TRUE(std::holds_alternative<domain::events::ChargePointDisconnected>(e3));
  EXPECT_FALSE(std::get<domain::events::ChargePointDisconnected>(e3).reason);
  EXPECT_EQ(registry_->connection_id("CP1"), 2u);

  // the new connection still answers; then a reconnect right after its disconnect is refused
  send(*second, R"([2,"m1","Heartbeat",{}])");
  EXPECT_EQ(receive(*second).text, R"([3,"m1",{"action":"Heartbeat"}])");
  close(*second);
  // published once the session is unregistered
  EXPECT_TRUE(std::holds_alternative<domain::events::ChargePointDisconnected>(next_event()));
  EXPECT_FALSE(registry_->is_connected("CP1"));
  auto third = dial("/ocpp/CP1");
  ASSERT_TRUE(third);
  auto refused = receive(*third);
  EXPECT_TRUE(refused.closed);
  EXPECT_EQ(refused.code, 1013);
  EXPECT_EQ(refused.reason, "Reconnecting too fast, retry in 2s");
}

TEST_F(OcppServerTest, PingsKeepALiveClientAndCloseADeadOne) {
  // Manual time, an interval of 32 s (slots of 1 s): each step of 32 s is one tick.
  manual_time_ = true;
  start({}, 600, 32s);
  const auto pings = [] { return metric(kMessagesMetric, {{"direction", "outbound"}, {"type", "ping"}}); };
  const auto pongs = [] { return metric(kMessagesMetric, {{"direction", "inbound"}, {"type", "pong"}}); };
  const auto dead = [] { return metric(kDeadConnectionsMetric, {{"reason", "pong_timeout"}}); };
  const double pings0 = pings();
  const double pongs0 = pongs();
  const double dead0 = dead();
  auto alive = dial("/ALIVE");
  auto silent = dial("/SILENT");
  ASSERT_TRUE(alive && silent);
  // A reply shows the connection has started, so it is in the ping schedule (joined at
  // the clock's 0, first tick at 32 s).
  for (auto* c : {&*alive, &*silent}) {
    send(*c, R"([2,"h","Heartbeat",{}])");
    ASSERT_EQ(receive(*c).text, R"([3,"h",{"action":"Heartbeat"}])");
  }
  // The run's two sleepers (the ping schedule and the heap trim) wait on the clock: time
  // can move on without a sleeper reading the clock before and sleeping after the move.
  const auto settled = [&] { return timers_.pending() == 2 && timers_.parked() == 2; };
  ASSERT_TRUE(drive_until(settled));

  // Only the live client reads from now on, so only it answers the Pings.
  std::optional<Received> alive_end;
  asio::co_spawn(client_io_, receive_task(*alive->ws), [&](std::exception_ptr, Received r) { alive_end = r; });

  // first tick: a Ping to each, the live one answers
  advance(32s);
  ASSERT_TRUE(drive_until([&] { return pings() == pings0 + 2 && pongs() == pongs0 + 1 && settled(); }))
      << pings() - pings0 << " pings, " << pongs() - pongs0 << " pongs";
  EXPECT_TRUE(registry_->is_connected("SILENT"));
  EXPECT_EQ(dead(), dead0);

  // second tick: no Pong from the silent one since its Ping, so it is closed
  advance(32s);
  ASSERT_TRUE(drive_until([&] { return dead() == dead0 + 1 && pings() == pings0 + 3 && pongs() == pongs0 + 2; }));
  auto closed = receive(*silent);
  EXPECT_TRUE(closed.closed);
  EXPECT_EQ(closed.code, 1008);
  EXPECT_EQ(closed.reason, kPongTimeoutReason);
  ASSERT_TRUE(drive_until([&] { return !registry_->is_connected("SILENT") && settled(); }));

  // third tick: the live one is pinged again and stays
  advance(32s);
  ASSERT_TRUE(drive_until([&] { return pings() == pings0 + 4 && pongs() == pongs0 + 3 && settled(); }));
  EXPECT_TRUE(registry_->is_connected("ALIVE"));
  EXPECT_EQ(dead(), dead0 + 1);
  EXPECT_FALSE(alive_end);

  stop();
  ASSERT_TRUE(drive_until([&] { return alive_end.has_value(); }));
  EXPECT_TRUE(alive_end->closed);
  EXPECT_EQ(alive_end->code, 1001);
}

// Signs of life over the socket: a station that sends other messages and answers Pings,
// never a Heartbeat, stays Online while connected, and its stored last heartbeat stays
// the last Heartbeat's; once it goes silent it is Unavailable after two intervals.
TEST_F(OcppServerTest, TextsAndPongsCountAsTheStationsHeartbeat) {
  manual_time_ = true;
  start({}, 600, 32s);
  const auto last_heartbeat = clock_.now() - std::chrono::hours(1);
  {
    auto cp = domain::ChargePoint::create("LIVE", clock_);
    cp.last_heartbeat = last_heartbeat;
    cp.status = domain::StationStatus::Unavailable;
    ASSERT_TRUE(radu::test::spawn(threads_.context(), repos_->charge_points()->save(cp)).get());
  }
  // An interval of 20 s: stale past 40 s without a sign of life.
  auto monitor = application::charging::services::HeartbeatMonitor::create(repos_, registry_, clock_, timers_, 60s,
                                                                            20s);
  const auto pass_and_status = [&] {
    EXPECT_TRUE(radu::test::spawn(threads_.context(), monitor->check_heartbeats()).get());
    auto cp = radu::test::spawn(threads_.context(), repos_->charge_points()->find_by_id("LIVE")).get();
    EXPECT_TRUE(cp && *cp);
    EXPECT_EQ((*cp)->last_heartbeat, last_heartbeat);
    return (*cp)->status;
  };
  const auto stale = [&] {
    auto stats = radu::test::spawn(threads_.context(), monitor->get_connection_stats()).get();
    EXPECT_TRUE(stats);
    return stats->stale;
  };
  const auto pongs = [] { return metric(kMessagesMetric, {{"direction", "inbound"}, {"type", "pong"}}); };
  auto live = dial("/LIVE");
  ASSERT_TRUE(live);
  send(*live, R"([2,"m1","MeterValues",{}])");
  ASSERT_EQ(receive(*live).text, R"([3,"m1",{"action":"MeterValues"}])");
  EXPECT_EQ(pass_and_status(), domain::StationStatus::Online);
  EXPECT_EQ(stale(), 0u);
  const auto settled = [&] { return timers_.pending() == 2 && timers_.parked() == 2; };
  ASSERT_TRUE(drive_until(settled));

  // Only Pongs from here on: every tick (32 s, within the 40 s) is a sign of life.
  std::optional<Received> end;
  asio::co_spawn(client_io_, receive_task(*live->ws), [&](std::exception_ptr, Received r) { end = r; });
  for (int tick = 1; tick <= 3; ++tick) {
    const double pongs0 = pongs();
    advance(32s);
    ASSERT_TRUE(drive_until([&] { return pongs() == pongs0 + 1 && settled(); })) << "tick " << tick;
    EXPECT_EQ(pass_and_status(), domain::StationStatus::Online) << "tick " << tick;
    EXPECT_EQ(stale(), 0u);
  }
  // Silent for two intervals (the Pongs are not counted: nothing more is sent or
  // answered), connected all the same: Unavailable.
  clock_.advance(41s);
  EXPECT_TRUE(registry_->is_connected("LIVE"));
  EXPECT_EQ(pass_and_status(), domain::StationStatus::Unavailable);
  EXPECT_EQ(stale(), 1u);
  stop();
  ASSERT_TRUE(drive_until([&] { return end.has_value(); }));
}

TEST_F(OcppServerTest, APeerThatReadsNothingOfAWriteInProgressIsClosedAtThePongTimeOut) {
  // Manual time, an interval of 32 s (slots of 1 s). The Close of a dead connection would
  // wait behind the write for ever, so the stream is shut down instead.
  manual_time_ = true;
  start({}, 600, 32s);
  const auto dead = [] { return metric(kDeadConnectionsMetric, {{"reason", "pong_timeout"}}); };
  const double dead0 = dead();
  auto deaf = dial("/DEAF");
  ASSERT_TRUE(deaf);
  send(*deaf, R"([2,"h","Heartbeat",{}])");
  ASSERT_EQ(receive(*deaf).text, R"([3,"h",{"action":"Heartbeat"}])");
  // From now on the peer reads nothing, and the server writes more than the buffers hold.
  ASSERT_TRUE(registry_->send_message("DEAF", std::string(32 * 1024 * 1024, 'a')));
  const auto settled = [&] { return timers_.pending() == 2 && timers_.parked() == 2; };
  ASSERT_TRUE(drive_until(settled));
  advance(32s);  // the Ping comes due (behind the write, or before it and unanswered)
  ASSERT_TRUE(drive_until(settled));
  EXPECT_TRUE(registry_->is_connected("DEAF"));
  EXPECT_EQ(dead(), dead0);
  advance(32s);  // no Pong since: dead, with the write still in progress
  ASSERT_TRUE(drive_until([&] { return !registry_->is_connected("DEAF"); }));
  EXPECT_EQ(dead(), dead0 + 1);
}

TEST_F(OcppServerTest, ASlowHandlerDoesNotMakeALiveConnectionLookDead) {
  // Manual time, an interval of 32 s (slots of 1 s). The handler holds its answer over
  // two ticks; while it runs, the reader (waiting for it) cannot see the client's Pong.
  manual_time_ = true;
  gate_ = std::make_shared<Gate>();
  start({}, 600, 32s);
  const auto pings = [] { return metric(kMessagesMetric, {{"direction", "outbound"}, {"type", "ping"}}); };
  const auto pongs = [] { return metric(kMessagesMetric, {{"direction", "inbound"}, {"type", "pong"}}); };
  const auto dead = [] { return metric(kDeadConnectionsMetric, {{"reason", "pong_timeout"}}); };
  const double pings0 = pings();
  const double pongs0 = pongs();
  const double dead0 = dead();
  auto client = dial("/SLOW");
  ASSERT_TRUE(client);
  send(*client, R"([2,"s1","Heartbeat",{}])");
  // The client reads from now on, so it answers every Ping at once.
  std::optional<Received> reply;
  asio::co_spawn(client_io_, receive_task(*client->ws), [&](std::exception_ptr, Received r) { reply = r; });
  // The schedule and the heap trim wait on the clock, the handler on the gate.
  const auto settled = [&] { return timers_.pending() == 2 && timers_.parked() == 2 && gate_->entered.load(); };
  ASSERT_TRUE(drive_until(settled));

  // first tick: the Ping goes out and is answered, unseen
  advance(32s);
  ASSERT_TRUE(drive_until([&] { return pings() == pings0 + 1 && settled(); }));
  // second and third tick: no Pong seen, but the handler still runs: the check waits
  for (int tick = 2; tick <= 3; ++tick) {
    advance(32s);
    ASSERT_TRUE(drive_until(settled));
    EXPECT_EQ(dead(), dead0) << "tick " << tick;
    EXPECT_TRUE(registry_->is_connected("SLOW")) << "tick " << tick;
  }
  EXPECT_FALSE(reply);

  // the answer goes out, and the reader then takes the Pong that waited behind it
  ASSERT_TRUE(std::move(*gate_->open).send(true));
  ASSERT_TRUE(drive_until([&] { return reply.has_value() && pongs() == pongs0 + 1; }));
  EXPECT_EQ(reply->text, R"([3,"s1",{"action":"Heartbeat"}])");
  // fourth tick: the Pong counts, so the connection is pinged again, not closed
  advance(32s);
  ASSERT_TRUE(drive_until([&] { return pings() == pings0 + 2 && settled(); }));
  EXPECT_EQ(dead(), dead0);
  EXPECT_TRUE(registry_->is_connected("SLOW"));
}

TEST_F(OcppServerTest, TheRunEndsWhenTheShutdownComesWhileChargePointsConnect) {
  // The accept loop races the shutdown signal against the next accept, and the winner
  // cancels the loser, on the run's two threads. Sockets keep arriving (and leaving at
  // once) while the signal comes, round after round; every run must end.
  for (int round = 0; round < 20; ++round) {
    shutdown_ = async::ShutdownCoordinator(5);
    start();
    std::atomic<bool> dialing{true};
    std::atomic<int> connects{0};
    std::thread dialer([&] {
      asio::io_context io;
      while (dialing.load()) {
        tcp::socket socket(io);
        boost::system::error_code ec;
        socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_), ec);
        if (!ec) connects.fetch_add(1);
        socket.close(ec);
      }
    });
    const int wanted = 4 * (round % 5 + 1);
    EXPECT_TRUE(eventually([&] { return connects.load() >= wanted; })) << "round " << round;
    stop();  // fails when the run does not end
    dialing.store(false);
    dialer.join();
    if (HasFatalFailure()) return;
  }
}

TEST_F(OcppServerTest, CommandsOverTheSocket) {
  start();
  auto client = dial("/ocpp/CP1", std::string("ocpp2.0.1"));
  ASSERT_TRUE(client);
  ASSERT_TRUE(eventually([&] { return registry_->is_connected("CP1"); }));
  auto ok = radu::test::spawn(threads_.context(), sender_->send_command("CP1", "Reset", json::Object{}));
  EXPECT_EQ(receive(*client).text, R"([2,"CS-1","Reset",{}])");
  // One call at a time: the next is written once the first is answered.
  auto failing = radu::test::spawn(threads_.context(), sender_->send_command("CP1", "Reset", json::Object{}));
  ASSERT_TRUE(eventually([&] { return sender_->waiting_count("CP1") == 1; }));
  send(*client, R"([3,"CS-1",{"status":"Accepted"}])");
  ASSERT_EQ(ok.wait_for(3s), std::future_status::ready);
  auto reply = ok.get();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->if_object()->find("status")->as_string(), "Accepted");
  EXPECT_EQ(receive(*client).text, R"([2,"CS-2","Reset",{}])");
  send(*client, R"([4,"CS-2","NotSupported","no",{}])");
  EXPECT_EQ(failing.get().error().to_string(), "CallError NotSupported: no");

  // an unanswered call ends with the time-out; a disconnect fails what is still pending
  auto timed = radu::test::spawn(threads_.context(), sender_->send_command("CP1", "Reset", json::Object{}));
  EXPECT_EQ(timed.get().error().to_string(), "Response timeout");
  auto cut = radu::test::spawn(threads_.context(), sender_->send_command("CP1", "Reset", json::Object{}));
  receive(*client);
  receive(*client);
  close(*client);
  ASSERT_EQ(cut.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(cut.get().error().to_string(), "Invalid response: Channel closed");
  EXPECT_EQ(sender_->pending_count(), 0u);
}

TEST_F(OcppServerTest, APeerThatNeverReadsIsClosedAtTheOutboundBacklogLimit) {
  backlog_limit_ = 64 * 1024;
  log::Capture capture(log::Level::warn);
  start();
  auto deaf = dial("/ocpp/DEAF");
  auto other = dial("/ocpp/OTHER");
  ASSERT_TRUE(deaf && other);
  ASSERT_TRUE(eventually([&] { return registry_->session_count() == 2; }));
  const double dead = metric(kDeadConnectionsMetric, {{"reason", "outbound_backlog"}});
  // Calls keep coming while the peer reads nothing: first the socket buffers fill, then
  // the queue, and then the connection is closed.
  const std::string call = R"([2,"x","DataTransfer",{"data":")" + std::string(8 * 1024, 'a') + R"("}])";
  std::size_t accepted = 0;
  std::string failure;
  for (int i = 0; i < 20000 && failure.empty(); ++i) {
    if (auto sent = registry_->send_message("DEAF", call); sent) {
      accepted += call.size();
    } else {
      failure = sent.error().message;
    }
    if (i % 32 == 31) std::this_thread::sleep_for(1ms);  // the writer drains into the socket
  }
  EXPECT_EQ(failure, "Failed to send message: outbound backlog full");
  EXPECT_LT(accepted, 48u * 1024 * 1024);  // socket buffers plus the limit, not all 160 MiB
  EXPECT_TRUE(eventually([&] { return !registry_->is_connected("DEAF"); }));
  EXPECT_EQ(metric(kDeadConnectionsMetric, {{"reason", "outbound_backlog"}}), dead + 1);
  bool warned = false;
  for (const auto& line : capture.messages()) {
    warned |= line.starts_with("[DEAF] Outbound backlog of ") &&
              line.ends_with(" bytes exceeds the limit of 65536 bytes — closing connection");
  }
  EXPECT_TRUE(warned);
  // the other connection is untouched
  send(*other, R"([2,"h1","Heartbeat",{}])");
  EXPECT_EQ(receive(*other).text, R"([3,"h1",{"action":"Heartbeat"}])");
}

TEST_F(OcppServerTest, ShutdownClosesEverySessionWith1001) {
  log::Capture capture(log::Level::info, std::string(kServerLogTarget));
  start();
  auto a = dial("/A");
  auto b = dial("/B");
  ASSERT_TRUE(a && b);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(std::holds_alternative<domain::events::ChargePointConnected>(next_event()));
  stop();
  for (auto* c : {&*a, &*b}) {
    auto got = receive(*c);
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.code, 1001);
    EXPECT_EQ(got.reason, application::charging::session::kShutdownReason);
  }
  EXPECT_EQ(registry_->session_count(), 0u);

  // each connection's own end, without a reason
  std::set<std::string> gone;
  for (int i = 0; i < 2; ++i) {
    auto event = next_event();
    const auto* disconnected = std::get_if<domain::events::ChargePointDisconnected>(&event);
    ASSERT_NE(disconnected, nullptr);
    EXPECT_FALSE(disconnected->reason);
    gone.insert(disconnected->charge_point_id);
  }
  EXPECT_EQ(gone, (std::set<std::string>{"A", "B"}));

  // The lines: each connection's close and then its end, the signal, the announcement of
  // the sessions the server found, and the completion once every connection has ended. A
  // connection that registered just before the signal may see the signal itself and close
  // before the server takes its list, so the list may hold fewer than both.
  const auto lines = capture.messages();
  const auto at = [&](std::string_view message) {
    const auto it = std::find(lines.begin(), lines.end(), message);
    return it == lines.end() ? -1 : static_cast<long>(it - lines.begin());
  };
  const long signal = at("🛑 WebSocket server received shutdown signal");
  EXPECT_GE(signal, 0);
  for (const std::string id : {"A", "B"}) {
    const long closing = at("[" + id + "] Connection closing due to server shutdown");
    EXPECT_GE(closing, 0) << id;
    EXPECT_GT(at("[" + id + "] Disconnected"), closing) << id;
  }
  const auto announced = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("  → Closing connection to ");
  });
  EXPECT_LE(announced, 2);
  if (announced > 0) {
    const long notifying =
        at("📢 Notifying " + std::to_string(announced) + " connected charge points about shutdown...");
    EXPECT_GT(notifying, signal);
    for (long i = 0; i < static_cast<long>(lines.size()); ++i) {
      if (lines[static_cast<std::size_t>(i)].starts_with("  → Closing connection to ")) {
        EXPECT_GT(i, notifying);
      }
    }
  }
  // Neither station answered the Close before its grace ended: no receive error either.
  for (const auto& line : lines) EXPECT_FALSE(line.find("WebSocket error") != std::string::npos) << line;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "✅ WebSocket server shutdown complete");
}

// At the stop no message is read any more, and the one in hand is answered before the
// Close: every message is either answered or never handled. IN is held in its handler
// with its next message waiting unread behind it; IDLE sends one after reading stopped.
// Only a read already pending at the stop sees the late message (one that starts after the
// stop reads nothing), and neither the connection's announcement nor an answer tells that
// its next read is armed (the answer goes out before the reader asks for more). A Ping
// does: the server's WebSocket layer sees it only inside a pending read, which the Ping
// leaves pending. So IDLE pings, and the stop comes once the server has logged the Ping.
TEST_F(OcppServerTest, AtTheStopEveryMessageIsAnsweredOrNotHandled) {
  log::Capture capture(log::Level::info, std::string(kServerLogTarget));
  gate_ = std::make_shared<Gate>();
  answer_grace_ = kPatience;  // the gate, not the grace, ends the wait
  connection_threads_ = 2;
  start();
  auto in = dial("/ocpp/IN");
  auto idle = dial("/ocpp/IDLE");
  ASSERT_TRUE(in && idle);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(std::holds_alternative<domain::events::ChargePointConnected>(next_event()));
  send(*in, R"([2,"held","StartTransaction",{}])");
  ASSERT_TRUE(eventually([&] { return gate_->entered.load(); }));
  const auto logged = [&](std::string_view line) {
    const auto lines = capture.messages();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // IN holds the gate, so this one is answered at once; IDLE's Ping is seen once its next
  // read is pending.
  send(*idle, R"([2,"ready","Heartbeat",{}])");
  EXPECT_EQ(receive(*idle).text, R"([3,"ready",{"action":"Heartbeat"}])");
  radu::test::run(client_io_, ping_task(*idle->ws));
  ASSERT_TRUE(eventually([&] { return logged("[IDLE] Ping received"); }));
  send(*in, R"([2,"behind","StartTransaction",{}])");
  shutdown_.trigger();
  ASSERT_TRUE(eventually([&] { return logged(kReadingStoppedText); }));
  send(*idle, R"([2,"late","StartTransaction",{}])");
  ASSERT_TRUE(eventually([&] { return logged("[IDLE] Message left unhandled: the server is stopping"); }));
  EXPECT_EQ(registry_->session_count(), 2u) << "no session is closed while an answer is due";
  ASSERT_TRUE(std::move(*gate_->open).send(true));

  const auto first = receive(*in);
  EXPECT_EQ(first.text, R"([3,"held",{"action":"StartTransaction"}])");
  for (auto* c : {&*in, &*idle}) {
    const auto end = receive(*c);
    EXPECT_TRUE(end.closed) << end.text << end.error;
    EXPECT_EQ(end.code, 1001);
  }
  stop();
  EXPECT_EQ(handed_->texts.load(), 2) << "only the message in hand (and IDLE's before the stop) was handled";
  const auto lines = capture.messages();
  for (const auto& line : lines) EXPECT_EQ(line.find("Failed to send response"), std::string::npos) << line;
  EXPECT_EQ(registry_->session_count(), 0u);
}

TEST_F(OcppServerTest, AStationThatAnswersTheStopsCloseIsLoggedAsItsCloseNotAsAnError) {
  log::Capture capture(log::Level::info, std::string(kServerLogTarget));
  // Manual time: no grace of the stop runs out before the station's answer to the Close is read.
  manual_time_ = true;
  start();
  auto a = dial("/A");
  ASSERT_TRUE(a);
  ASSERT_TRUE(std::holds_alternative<domain::events::ChargePointConnected>(next_event()));
  const double closes = metric(kMessagesMetric, {{"direction", "inbound"}, {"type", "close"}});
  // The station reads while the server stops, so its WebSocket layer answers the Close.
  std::optional<Received> got;
  asio::co_spawn(client_io_, receive_task(*a->ws), [&](std::exception_ptr, Received r) { got = std::move(r); });
  shutdown_.trigger();
  ASSERT_TRUE(drive_until([&] { return got.has_value(); }));
  // Reported once the connection ends (its Disconnected line), whichever side of the
  // WebSocket layer read the answer.
  ASSERT_TRUE(eventually([&] {
    const auto lines = capture.messages();
    return std::find(lines.begin(), lines.end(), "[A] Disconnected") != lines.end();
  }));
  stop();
  EXPECT_TRUE(got->closed);
  EXPECT_EQ(got->code, 1001);
  const auto lines = capture.messages();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[A] Close frame received: code 1001, reason \"\""), lines.end());
  for (const auto& line : lines) EXPECT_FALSE(line.find("WebSocket error") != std::string::npos) << line;
  EXPECT_EQ(metric(kMessagesMetric, {{"direction", "inbound"}, {"type", "close"}}), closes + 1);
}

TEST_F(OcppServerTest, EveryConnectionEndsAtTheStopWhateverItsPeerDoes) {
  // Manual time: the graces end only as the test moves time on. The upgrade's own time
  // limit is real time, so it is set beyond the test's patience: the stop alone must end
  // a connection that is half-way through its upgrade.
  manual_time_ = true;
  handshake_timeout_ = std::chrono::hours(1);
  start();
  // DEAF reads nothing while the server writes far more than the socket buffers hold.
  auto deaf = dial("/ocpp/DEAF");
  ASSERT_TRUE(deaf);
  // MUTE reads everything but never answers the Close.
  RawStopPeer mute(client_io_);
  // HALF stops in the middle of its upgrade request.
  RawStopPeer half(client_io_);
  for (auto* peer : {&mute, &half}) {
    boost::system::error_code ec;
    peer->socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  radu::test::run(client_io_, raw_stop_peer_write(mute, raw_stop_upgrade("/ocpp/MUTE")));
  asio::co_spawn(client_io_, raw_stop_peer_drain(mute), asio::detached);
  radu::test::run(client_io_, raw_stop_peer_write(half, "GET /ocpp/HALF HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  asio::co_spawn(client_io_, raw_stop_peer_drain(half), asio::detached);
  ASSERT_TRUE(drive_until([&] { return registry_->session_count() == 2 && mute.received > 0; }));
  ASSERT_TRUE(registry_->send_message("DEAF", std::string(32 * 1024 * 1024, 'a')));

  stop();  // fails when the run does not end
  EXPECT_EQ(registry_->session_count(), 0u);
  EXPECT_FALSE(stop_handle_->force()) << "a run that ended keeps no loops to force";
  ASSERT_TRUE(drive_until([&] { return mute.ended && half.ended; }));
  // DEAF's socket was closed under the write: reading it now ends before 32 MiB came.
  std::size_t deaf_bytes = 0;
  auto deaf_end = radu::test::run(client_io_, [&]() -> asio::awaitable<boost::system::error_code> {
    auto& socket = beast::get_lowest_layer(*deaf->ws).socket();
    std::array<char, 65536> chunk{};
    for (;;) {
      auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), kTuple);
      deaf_bytes += n;
      if (ec) co_return ec;
    }
  }());
  EXPECT_TRUE(deaf_end) << deaf_end.message();
  EXPECT_LT(deaf_bytes, 32u * 1024 * 1024);
}

TEST_F(OcppServerTest, AFrameTheWebSocketLayerFailsDuringTheCloseStillEndsTheConnection) {
  // The WebSocket layer fails a bad frame with a Close of its own, for which it needs the
  // write side; the server's own Close holds the write side and then waits for the read
  // side, which that failing read keeps. Unless the connection undoes both, neither ends,
  // and the connection outlives its socket, holding the stop for ever. The loop's thread
  // is held while the bad frame arrives and the Close comes due, so the two meet.
  manual_time_ = true;
  start();
  auto holder = dial("/ocpp/HOLDER");
  ASSERT_TRUE(holder);
  RawStopPeer bad(client_io_);
  boost::system::error_code ec;
  bad.socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_), ec);
  ASSERT_FALSE(ec) << ec.message();
  radu::test::run(client_io_, raw_stop_peer_write(bad, raw_stop_upgrade("/ocpp/BAD")));
  asio::co_spawn(client_io_, raw_stop_peer_drain(bad), asio::detached);
  ASSERT_TRUE(drive_until([&] { return registry_->session_count() == 2 && bad.received > 0; }));
  const auto connection = registry_->connection_id("BAD");
  ASSERT_TRUE(connection);

  send(*holder, R"([2,"h1","HoldTheLoop",{}])");
  ASSERT_TRUE(eventually([&] { return hold_->entered.load(); }));
  // A client's frame without a mask, which the server side must fail.
  radu::test::run(client_io_, raw_stop_peer_write(bad, std::string("\x81\x02hi", 4)));
  registry_->unregister("BAD", *connection, application::charging::session::CloseFrame{1001, "Server shutting down"});
  hold_->release.set_value();

  // BAD's reader ends and its cleanup runs once the close grace has passed.
  bool disconnected = false;
  ASSERT_TRUE(drive_until([&] {
    advance(20ms);
    std::vector<application::events::SharedEvent> batch;
    events_.try_recv_batch(batch, 64);
    for (const auto& event : batch) {
      const auto* gone = std::get_if<domain::events::ChargePointDisconnected>(&event->event.event.value);
      if (gone && gone->charge_point_id == "BAD") disconnected = true;
    }
    return disconnected && bad.ended;
  })) << "BAD's connection never ended";
  EXPECT_EQ(receive(*holder).text, R"([3,"h1",{"action":"HoldTheLoop"}])");
  stop();
  EXPECT_EQ(registry_->session_count(), 0u);
}

TEST(HandshakeTest, ChargePointIdFromThePath) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"/ocpp/CP-001", "CP-001"},     {"/CP-001", "CP-001"},
      {"//CP-001", "CP-001"},         {"/ocpp//CP-001", "CP-001"},
      {"/ocpp/CP-001/1", "CP-001/1"}, {"/OCPP/CP-001", std::nullopt},
      {"/a/b", std::nullopt},         {"/", std::nullopt},
      {"/ocpp/", std::nullopt},       {"/ocpp", "ocpp"},
  };
  for (const auto& [path, id] : cases) EXPECT_EQ(extract_charge_point_id(path), id) << path;
}

TEST(HandshakeTest, NegotiationAndFallback) {
  const std::vector<OcppVersion> both = {OcppVersion::V201, OcppVersion::V16};
  struct Case {
    std::string_view header;
    std::optional<OcppVersion> chosen;
  };
  const Case cases[] = {
      {"ocpp1.6, ocpp2.0.1", OcppVersion::V201},
      {"ocpp1.6", OcppVersion::V16},
      {"  ocpp2.0.1  ", OcppVersion::V201},
      {"ocpp1.6,,ocpp2.0.1", OcppVersion::V201},
      {"OCPP2.0.1", std::nullopt},
      {"ocpp2.0", std::nullopt},
      {"ocpp1.5", std::nullopt},
      {"", std::nullopt},
      {"ocpp2.1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ProtocolNegotiator::negotiate(both, c.header), c.chosen) << c.header;
  EXPECT_EQ(ProtocolNegotiator::negotiate({}, "ocpp1.6"), std::nullopt);

  // what the connection then runs: 1.6 without a header, the lowest registered version
  // for unknown tokens, none when nothing is registered
  auto run = [&](std::optional<std::string> header, const std::vector<OcppVersion>& supported) {
    return negotiate_handshake(UpgradeRequest{"/ocpp/X?a=1", std::move(header), std::nullopt}, "1.2.3.4:5", 5,
                               supported);
  };
  EXPECT_EQ(run(std::nullopt, {}).ocpp_version, OcppVersion::V16);
  EXPECT_EQ(run("ocpp9", both).ocpp_version, OcppVersion::V16);
  EXPECT_FALSE(run("ocpp9", both).subprotocol);
  EXPECT_FALSE(run("ocpp9", {}).ocpp_version);
  EXPECT_EQ(run("ocpp2.0.1", both).subprotocol, std::optional<std::string>("ocpp2.0.1"));
  EXPECT_EQ(run(std::nullopt, both).charge_point_id, "X");
  EXPECT_EQ(negotiate_handshake(UpgradeRequest{"/a/b", std::nullopt, std::nullopt}, "p", 4711, both).charge_point_id,
            "CP_4711");
}

TEST(HandshakeTest, BasicCredentialsAndCloseReasons) {
  EXPECT_EQ(parse_basic_auth("Basic Q1AxOnBhOnNz"), (std::pair<std::string, std::string>{"CP1", "pa:ss"}));
  EXPECT_EQ(parse_basic_auth("Basic  Q1AxOnBhOnNz  "), (std::pair<std::string, std::string>{"CP1", "pa:ss"}));
  EXPECT_FALSE(parse_basic_auth("Basic Q1AxOnBhOnN"));    // padding missing
  EXPECT_FALSE(parse_basic_auth("Basic Q1AxOnBhOnNz="));  // wrong padding
  EXPECT_FALSE(parse_basic_auth("Basic Q1Ax"));           // no colon
  EXPECT_FALSE(parse_basic_auth("Basic /w=="));           // not UTF-8
  EXPECT_FALSE(parse_basic_auth("Basic Q1F="));           // stray trailing bits
  EXPECT_FALSE(parse_basic_auth("Bearer Q1AxOnBhOnNz"));

  EXPECT_EQ(close_reason("short"), "short");
  const std::string long_text = std::string(122, 'a') + "—tail";  // the dash straddles byte 123
  EXPECT_EQ(close_reason(long_text), std::string(122, 'a'));
}

}  // namespace
}  // namespace radu::ws
