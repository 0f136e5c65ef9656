// The gathering socket under the notification stream's WebSocket, over a real loopback
// connection with a Beast client: frames of every length form, the WebSocket layer's own
// writes (handshake, pong, close) in order with the appended frames, and a peer that is
// gone.
#include "interfaces/ws/corked_socket.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <future>
#include <string>
#include <vector>

#include "support/async_util.hpp"

namespace radu::ws {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Texts whose lengths take each of the three length forms, at their edges.
std::vector<std::string> texts() {
  std::vector<std::string> out;
  for (std::size_t n : {0u, 1u, 125u, 126u, 65535u, 65536u, 200000u}) {
    std::string t(n, 'a');
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<char>('a' + i % 26);
    out.push_back(std::move(t));
  }
  return out;
}

template <class Serve>
asio::awaitable<void> accept_and_serve(tcp::acceptor& acceptor, asio::strand<asio::io_context::executor_type> strand,
                                       Serve serve) {
  auto [aec, socket] = co_await acceptor.async_accept(strand, kTuple);
  if (aec) co_return;
  websocket::stream<CorkedSocket> ws(std::move(socket));
  auto [ec] = co_await ws.async_accept(kTuple);
  if (ec) co_return;
  co_await serve(ws);
}

class CorkedSocketTest : public ::testing::Test {
 protected:
  // Accepts one WebSocket client and runs `serve` on it, on the strand of its socket.
  template <class Serve>
  std::future<void> serve_one(Serve serve) {
    auto strand = asio::make_strand(threads_.context());
    return asio::co_spawn(strand, accept_and_serve(acceptor_, strand, std::move(serve)), asio::use_future);
  }
  websocket::stream<tcp::socket> connect() {
    websocket::stream<tcp::socket> c(client_io_);
    c.next_layer().connect(acceptor_.local_endpoint());
    c.handshake("127.0.0.1", "/");
    return c;
  }

  test::IoThreads threads_{2};
  tcp::acceptor acceptor_{threads_.context(), tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  asio::io_context client_io_;
};

TEST_F(CorkedSocketTest, AppendedFramesAndTheWebSocketLayersOwnWritesArriveInOrder) {
  std::promise<beast::error_code> read_end;
  auto served = serve_one([&](websocket::stream<CorkedSocket>& ws) -> asio::awaitable<void> {
    for (const auto& t : texts()) ws.next_layer().append_text(t);
    EXPECT_GT(ws.next_layer().buffered(), 0u);
    EXPECT_FALSE(co_await ws.next_layer().flush());
    EXPECT_EQ(ws.next_layer().buffered(), 0u);
    // A Beast write goes through the same buffer, after the appended frames.
    ws.text(true);
    auto [wec, n] = co_await ws.async_write(asio::buffer(std::string("by beast")), kTuple);
    EXPECT_FALSE(wec);
    // The reader answers the client's ping (before its text) and its close, which
    // tears the socket down.
    beast::flat_buffer b;
    auto [tec, tn] = co_await ws.async_read(b, kTuple);
    EXPECT_FALSE(tec);
    ws.next_layer().append_text("after your ping");
    EXPECT_FALSE(co_await ws.next_layer().flush());
    auto [rec, rn] = co_await ws.async_read(b, kTuple);
    read_end.set_value(rec);
  });
  auto c = connect();
  for (const auto& t : texts()) {
    beast::flat_buffer b;
    c.read(b);
    ASSERT_TRUE(c.got_text());
    ASSERT_EQ(beast::buffers_to_string(b.data()), t) << t.size();
  }
  beast::flat_buffer b;
  c.read(b);
  EXPECT_EQ(beast::buffers_to_string(b.data()), "by beast");

  std::string pong;
  c.control_callback([&](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::pong) pong = std::string(payload);
  });
  c.ping("p1");
  c.text(true);
  c.write(asio::buffer(std::string("text")));
  b.clear();
  c.read(b);  // the pong comes first, through the same buffer
  EXPECT_EQ(pong, "p1");
  EXPECT_EQ(beast::buffers_to_string(b.data()), "after your ping");
  c.close(websocket::close_code::normal);  // waits for the server's close frame
  EXPECT_EQ(read_end.get_future().get(), websocket::error::closed);
  served.get();
}

TEST_F(CorkedSocketTest, AfterThePeerIsGoneFlushReportsTheErrorAndNothingMoreIsKept) {
  std::promise<void> peer_gone;
  std::promise<beast::error_code> flushed;
  auto served = serve_one([&](websocket::stream<CorkedSocket>& ws) -> asio::awaitable<void> {
    peer_gone.get_future().wait();
    const std::string text(64 * 1024, 'x');
    beast::error_code ec;
    for (int i = 0; i < 200 && !ec; ++i) {
      ws.next_layer().append_text(text);
      ec = co_await ws.next_layer().flush();
    }
    ws.next_layer().append_text(text);
    EXPECT_EQ(ws.next_layer().buffered(), 0u);
    flushed.set_value(ec);
  });
  {
    auto c = connect();
    c.next_layer().close();
  }
  peer_gone.set_value();
  EXPECT_TRUE(flushed.get_future().get());
  served.get();
}

TEST_F(CorkedSocketTest, AWriteThatWouldPassTheBacklogBoundClosesTheStream) {
  std::vector<std::size_t> told;
  auto served = serve_one([&](websocket::stream<CorkedSocket>& ws) -> asio::awaitable<void> {
    CorkedSocket& out = ws.next_layer();
    EXPECT_FALSE(co_await out.flush());  // the handshake's answer is out
    out.limit_backlog(1000, [&](std::size_t waiting) { told.push_back(waiting); });
    // One frame alone may be larger than the bound.
    out.append_text(std::string(3000, 'a'));
    EXPECT_EQ(out.buffered(), 3004u);
    EXPECT_FALSE(co_await out.flush());
    // Nothing completes on this strand until the next wait: the bytes add up.
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(out.has_room_for(200));
      out.append_text(std::string(200, 'b'));
    }
    EXPECT_EQ(out.buffered(), 816u);
    EXPECT_FALSE(out.has_room_for(200));
    EXPECT_TRUE(out.has_room_for(180));
    out.append_text(std::string(200, 'c'));
    EXPECT_TRUE(out.overflowed());
    EXPECT_EQ(told, std::vector<std::size_t>{1020});
    // From then on nothing is taken, the WebSocket layer's writes neither, and the
    // callback is not called again.
    out.append_text("d");
    auto [ec, n] = co_await ws.async_write(asio::buffer(std::string("e")), kTuple);
    EXPECT_EQ(ec, asio::error::no_buffer_space);
    EXPECT_EQ(co_await out.flush(), asio::error::no_buffer_space);
    EXPECT_EQ(told.size(), 1u);
  });
  auto client = connect();
  beast::flat_buffer b;
  client.read(b);
  EXPECT_EQ(beast::buffers_to_string(b.data()), std::string(3000, 'a'));
  // Then at most the frames already handed to the socket, and the end of the stream.
  beast::error_code ec;
  for (int i = 0; i < 5 && !ec; ++i) {
    b.clear();
    client.read(b, ec);
    if (!ec) {
      EXPECT_EQ(beast::buffers_to_string(b.data()), std::string(200, 'b'));
    }
  }
  EXPECT_TRUE(ec);
  served.get();
}

}  // namespace
}  // namespace radu::ws
