#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "interfaces/http/server.hpp"
#include "shared/async/oneshot.hpp"
#include "shared/metrics/metrics.hpp"

namespace radu::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using namespace std::chrono_literals;

// Runs serve() on a two-thread io_context; the test fires the stop condition by hand.
class ServerFixture : public ::testing::Test {
 protected:
  void start(Handler handler, ServeLimits limits = {}) {
    tcp::acceptor acceptor(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port_ = acceptor.local_endpoint().port();
    stop_timer_.expires_at(asio::steady_timer::time_point::max());
    auto stop = [this]() -> asio::awaitable<void> {
      boost::system::error_code ec;
      co_await stop_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    };
    done_ = asio::co_spawn(ioc_, serve(std::move(acceptor), std::move(handler), stop, limits), asio::use_future);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }

  void stop() {
    asio::post(stop_timer_.get_executor(), [this] { stop_timer_.cancel(); });
  }

  bool finished_within(std::chrono::milliseconds limit) { return done_.wait_for(limit) == std::future_status::ready; }
  // Ended by the stop itself: sooner than any of the server's own time-outs (30 s read,
  // 75 s idle) would end a connection, with room for a loaded machine.
  bool finished_after_stop() { return finished_within(20s); }

  void TearDown() override {
    stop();
    if (done_.valid()) done_.wait_for(5s);
    guard_.reset();
    ioc_.stop();
    for (auto& t : threads_) t.join();
  }

  // A blocking client on its own socket, leaving from `source` (a loopback address).
  tcp::socket connect(const char* source = "127.0.0.1") {
    asio::io_context& ctx = client_ctx_;
    tcp::socket socket(ctx);
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(asio::ip::make_address(source), 0));
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    return socket;
  }

  static beast::http::response<beast::http::string_body> get(tcp::socket& socket, std::string target,
                                                             std::string body = {}, bool keep_alive = true) {
    beast::http::request<beast::http::string_body> req{body.empty() ? beast::http::verb::get : beast::http::verb::post,
                                                       target, 11};
    req.set(beast::http::field::host, "localhost");
    req.keep_alive(keep_alive);
    req.body() = std::move(body);
    req.prepare_payload();
    beast::http::write(socket, req);
    beast::flat_buffer buffer;
    beast::http::response<beast::http::string_body> res;
    beast::http::read(socket, buffer, res);
    return res;
  }

  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_{ioc_.get_executor()};
  asio::io_context client_ctx_;
  asio::steady_timer stop_timer_{ioc_};
  std::future<std::expected<void, ServeError>> done_;
  std::vector<std::thread> threads_;
  unsigned short port_ = 0;
};

Handler not_found_handler(std::atomic<unsigned short>* peer_port = nullptr) {
  return [peer_port](Request, RequestContext ctx) -> asio::awaitable<Response> {
    if (peer_port && ctx.peer) *peer_port = ctx.peer->port();
    co_return Response{beast::http::status::not_found, 11};
  };
}

TEST_F(ServerFixture, AnswersWithPeerAddressAndKeepsConnectionAlive) {
  std::atomic<unsigned short> peer_port{0};
  start(not_found_handler(&peer_port));
  auto socket = connect();
  auto first = get(socket, "/anything");
  EXPECT_EQ(first.result(), beast::http::status::not_found);
  EXPECT_TRUE(first.body().empty());
  EXPECT_EQ(peer_port.load(), socket.local_endpoint().port());
  auto second = get(socket, "/again");
  EXPECT_EQ(second.result(), beast::http::status::not_found);
  EXPECT_TRUE(second.keep_alive());
}

TEST_F(ServerFixture, StopClosesIdleConnectionsAndEndsPromptly) {
  start(not_found_handler());
  auto idle = connect();
  get(idle, "/");
  stop();
  EXPECT_TRUE(finished_after_stop());
  EXPECT_TRUE(done_.get().has_value());
  // The idle connection was closed by the server.
  char byte;
  boost::system::error_code ec;
  idle.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_TRUE(ec);
  // And nothing accepts any more.
  tcp::socket late(client_ctx_);
  late.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
  EXPECT_TRUE(ec);
}

TEST_F(ServerFixture, RequestInProgressAtStopIsAnsweredThenClosed) {
  std::promise<void> entered;
  auto entered_future = entered.get_future();
  // The handler answers only once the test has seen the stop wait for it.
  auto [release, released] = radu::async::make_oneshot<bool>();
  auto held = std::make_shared<radu::async::OneshotReceiver<bool>>(std::move(released));
  start([&entered, held](Request, RequestContext) -> asio::awaitable<Response> {
    entered.set_value();
    (void)co_await held->recv();
    Response res{beast::http::status::ok, 11};
    res.body() = "done";
    co_return res;
  });
  auto socket = connect();
  std::future<beast::http::response<beast::http::string_body>> answer =
      std::async(std::launch::async, [&] { return get(socket, "/slow"); });
  entered_future.wait();
  stop();
  EXPECT_FALSE(finished_within(100ms));
  EXPECT_TRUE(std::move(release).send(true));
  auto res = answer.get();
  EXPECT_EQ(res.result(), beast::http::status::ok);
  EXPECT_EQ(res.body(), "done");
  EXPECT_FALSE(res.keep_alive());
  EXPECT_TRUE(finished_after_stop());
}

// A body over the limit is not read: the handler sees the request without it and the
// flag set, its answer is sent, and the connection closes. A body at the limit is read.
TEST_F(ServerFixture, OversizedBodyReachesTheHandlerFlaggedAndClosesTheConnection) {
  ServeLimits limits;
  limits.body_limit = 16;
  start(
      [](Request req, RequestContext ctx) -> asio::awaitable<Response> {
        Response res{ctx.body_too_large ? beast::http::status::payload_too_large : beast::http::status::ok,
                     req.version()};
        res.body() = std::to_string(req.body().size());
        co_return res;
      },
      limits);
  auto socket = connect();
  auto at_limit = get(socket, "/", std::string(16, 'x'));
  EXPECT_EQ(at_limit.result(), beast::http::status::ok);
  EXPECT_EQ(at_limit.body(), "16");
  EXPECT_TRUE(at_limit.keep_alive());
  auto res = get(socket, "/", std::string(17, 'x'));
  EXPECT_EQ(res.result(), beast::http::status::payload_too_large);
  EXPECT_EQ(res.body(), "0");
  EXPECT_FALSE(res.keep_alive());
}

// Everything the server sends until it closes.
std::string read_to_end(tcp::socket& socket) {
  std::string out;
  std::array<char, 512> chunk{};
  boost::system::error_code ec;
  while (!ec) {
    const auto n = socket.read_some(asio::buffer(chunk), ec);
    out.append(chunk.data(), n);
  }
  return out;
}

// A Transfer-Encoding that does not end in chunked leaves the body's end unknown: the
// request is answered 400 and the connection closed, so that its body is never read as a
// second request. A chunked body is read as usual.
TEST_F(ServerFixture, ATransferEncodingThatDoesNotEndInChunkedIsAnswered400AndCloses) {
  std::mutex mutex;
  std::vector<std::string> served;  // target and body of every request the handler saw
  start([&](Request req, RequestContext) -> asio::awaitable<Response> {
    {
      std::lock_guard lock(mutex);
      served.push_back(std::string(req.target()) + " " + req.body());
    }
    co_return Response{beast::http::status::ok, req.version()};
  });
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const std::string framing :
       {"Transfer-Encoding: identity\r\n", "Transfer-Encoding: chunked, gzip\r\n", "Transfer-Encoding: gzip\r\n",
        "Transfer-Encoding: Chunked, identity\r\n", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
        "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n",
        "Transfer-Encoding: identity\r\nContent-Length: 4\r\n"}) {
    SCOPED_TRACE(framing);
    auto socket = connect();
    asio::write(socket, asio::buffer("POST /first HTTP/1.1\r\nHost: x\r\n" + framing + "\r\n" + smuggled));
    socket.shutdown(tcp::socket::shutdown_send);
    const std::string answer = read_to_end(socket);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "a second answer: " << answer;
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(served.empty()) << served.front();
  }
  // Chunked as the last coding: the body is read and the connection stays open.
  auto socket = connect();
  asio::write(socket,
              asio::buffer(std::string("POST /chunked HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                                       "5\r\nhello\r\n0\r\n\r\n")));
  beast::flat_buffer buffer;
  beast::http::response<beast::http::string_body> chunked;
  beast::http::read(socket, buffer, chunked);
  EXPECT_EQ(chunked.result(), beast::http::status::ok);
  EXPECT_TRUE(chunked.keep_alive());
  auto next = get(socket, "/next");
  EXPECT_EQ(next.result(), beast::http::status::ok);
  std::lock_guard lock(mutex);
  EXPECT_EQ(served, (std::vector<std::string>{"/chunked hello", "/next "}));
}

// With the cap reached, a new connection gets the 503 answer and the close at once and is
// counted, while the open ones go on; each place a connection gives up (here by its
// "Connection: close" request) is free again for the next connection.
TEST_F(ServerFixture, ConnectionOverTheCapIsAnswered503AndCountedUntilAPlaceIsFree) {
  ServeLimits limits;
  limits.max_connections = 2;
  limits.max_connections_per_address = 2;
  start(not_found_handler(), limits);
  auto& refused = metrics::counter(kRefusedConnectionsMetric);
  const double before = refused.Value();

  auto held = connect();
  EXPECT_EQ(get(held, "/").result(), beast::http::status::not_found);
  for (int round = 0; round < 3; ++round) {
    auto second = connect();
    EXPECT_EQ(get(second, "/").result(), beast::http::status::not_found);
    auto over = connect();
    EXPECT_EQ(read_to_end(over), kConnectionCapAnswer) << "round " << round;
    EXPECT_EQ(refused.Value() - before, round + 1.0);
    // The open connections are still served; the second one gives its place up.
    EXPECT_TRUE(get(held, "/again").keep_alive());
    EXPECT_FALSE(get(second, "/bye", {}, false).keep_alive());
    EXPECT_EQ(read_to_end(second), "");
  }
  auto next = connect();
  EXPECT_EQ(get(next, "/").result(), beast::http::status::not_found);
  EXPECT_EQ(refused.Value() - before, 3.0);
}

// One address holds at most its share of the connections (by default a tenth of the cap):
// past it, its next connection gets the 503 answer and the close at once and is counted
// apart, while other addresses are served and its open connections go on; a place it
// gives up is its own again.
TEST_F(ServerFixture, OneAddressHoldsAtMostItsShareOfTheConnections) {
  ServeLimits limits;
  limits.max_connections = 300;
  start(not_found_handler(), limits);
  auto& refused = metrics::counter(kRefusedConnectionsMetric);
  auto& address_refused = metrics::counter(kAddressRefusedConnectionsMetric);
  const double refused_before = refused.Value();
  const double address_refused_before = address_refused.Value();

  // Idle sockets: the accept loop takes connections in the order they were made.
  std::vector<tcp::socket> held;
  for (int i = 0; i < 30; ++i) held.push_back(connect());
  auto over = connect();
  EXPECT_EQ(read_to_end(over), kAddressCapAnswer);
  EXPECT_EQ(address_refused.Value() - address_refused_before, 1.0);
  EXPECT_EQ(refused.Value() - refused_before, 0.0);
  for (const char* other : {"127.0.0.2", "127.0.7.9"}) {
    auto socket = connect(other);
    EXPECT_EQ(get(socket, "/").result(), beast::http::status::not_found) << other;
  }
  EXPECT_TRUE(get(held.front(), "/still").keep_alive());
  EXPECT_FALSE(get(held.back(), "/bye", {}, false).keep_alive());
  EXPECT_EQ(read_to_end(held.back()), "");
  auto next = connect();
  EXPECT_EQ(get(next, "/").result(), beast::http::status::not_found);
  EXPECT_EQ(address_refused.Value() - address_refused_before, 1.0);
}

TEST(PerAddressConnectionCapTest, ATenthOfTheCapByDefaultOtherwiseTheSettingWithinTheCap) {
  struct Case {
    std::size_t cap, configured, expected;
  };
  for (const Case& c : {Case{300, 0, 30}, Case{10000, 0, 1000}, Case{9, 0, 1}, Case{1, 0, 1}, Case{300, 50, 50},
                        Case{300, 500, 300}, Case{300, 1, 1}}) {
    EXPECT_EQ(per_address_connection_cap(c.cap, c.configured), c.expected) << c.cap << " " << c.configured;
  }
}

// The head of a request is read within the read time from its first byte, however slowly
// it comes; waiting for that first byte is bounded by the idle time only.
TEST_F(ServerFixture, ARequestHeadIsBoundedByTheReadTimeNotTheIdleTime) {
  ServeLimits limits;
  limits.read_timeout = 1s;
  limits.idle_timeout = 120s;
  start(not_found_handler(), limits);
  {
    // Idle longer than the read time: the request that then comes is answered.
    auto socket = connect();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(get(socket, "/late").result(), beast::http::status::not_found);
  }
  auto socket = connect();
  asio::write(socket, asio::buffer(std::string_view("GET / HTTP/1.1\r\nHost: localhost\r\nX-Slow: a")));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(read_to_end(socket), "");
  // Closed by the read time (1 s), long before the idle time.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

// Every step of a connection runs on one thread, whatever thread hands work back to it,
// and the accepted connections take the loops in turn.
TEST_F(ServerFixture, AConnectionStaysOnOneLoopThreadAndConnectionsTakeTheLoopsInTurn) {
  asio::thread_pool elsewhere(1);
  std::mutex mutex;
  std::vector<std::pair<std::thread::id, std::thread::id>> steps;  // (before, after) a hop
  ServeLimits limits;
  limits.connection_threads = 2;
  start(
      [&](Request, RequestContext) -> asio::awaitable<Response> {
        const auto before = std::this_thread::get_id();
        co_await asio::post(elsewhere.get_executor(), asio::use_awaitable);
        const auto after = std::this_thread::get_id();
        {
          std::lock_guard lock(mutex);
          steps.emplace_back(before, after);
        }
        co_return Response{beast::http::status::ok, 11};
      },
      limits);
  auto first = connect();
  get(first, "/a");
  get(first, "/b");
  auto second = connect();
  get(second, "/c");
  std::lock_guard lock(mutex);
  ASSERT_EQ(steps.size(), 3u);
  for (const auto& [before, after] : steps) EXPECT_EQ(before, after);
  EXPECT_EQ(steps[0].first, steps[1].first);
  EXPECT_NE(steps[0].first, steps[2].first);
}

// Work a handler starts on its connection's executor and leaves running is done before
// serve() returns, so nothing of it runs on after the server (and its loops) are gone.
TEST_F(ServerFixture, ServeEndsOnlyAfterTheWorkAHandlerLeftOnItsLoop) {
  std::atomic<bool> left_work_done{false};
  std::promise<asio::steady_timer*> parked;  // the left work waits on it until the test cancels it
  auto parked_future = parked.get_future();
  start([&](Request, RequestContext) -> asio::awaitable<Response> {
    asio::co_spawn(
        co_await asio::this_coro::executor,
        [&]() -> asio::awaitable<void> {
          asio::steady_timer wait(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
          parked.set_value(&wait);
          boost::system::error_code ignored;
          co_await wait.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
          left_work_done = true;
        },
        asio::detached);
    co_return Response{beast::http::status::ok, 11};
  });
  auto socket = connect();
  EXPECT_EQ(get(socket, "/").result(), beast::http::status::ok);
  socket.close();
  asio::steady_timer* wait = parked_future.get();
  stop();
  // Every connection has ended; the left work holds serve() until it is done.
  EXPECT_FALSE(finished_within(300ms));
  asio::post(wait->get_executor(), [wait] { wait->cancel(); });
  ASSERT_TRUE(finished_after_stop());
  EXPECT_TRUE(left_work_done.load());
  EXPECT_TRUE(done_.get().has_value());
}

}  // namespace
}  // namespace radu::http
