// The byte stream under a station's WebSocket, over a real loopback connection with a
// Beast client whose frames are also written by hand: frames of every length form however
// the bytes are split, replies to messages that came together in one socket write, a
// flush, the close after gathered replies, and a peer that reads nothing.
#include "interfaces/ws/station_socket.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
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
using StationWs = websocket::stream<StationSocket>;
constexpr auto kStationTuple = asio::as_tuple(asio::use_awaitable);

// A client's frame (masked), as a station sends it: a text, or a ping (opcode 9).
std::string station_client_frame(std::string_view payload, unsigned opcode = 1, bool fin = true) {
  std::string f;
  f += static_cast<char>((fin ? 0x80 : 0) | opcode);
  const std::uint64_t n = payload.size();
  if (n < 126) {
    f += static_cast<char>(0x80 | n);
  } else if (n <= 0xFFFF) {
    f += static_cast<char>(0x80 | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  } else {
    f += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) f += static_cast<char>((n >> shift) & 0xFF);
  }
  const char key[4] = {0x12, 0x34, 0x56, 0x78};
  f.append(key, 4);
  for (std::size_t i = 0; i < n; ++i) f += static_cast<char>(payload[i] ^ key[i % 4]);
  return f;
}

std::string station_text(std::size_t n, char first = 'a') {
  std::string t(n, 'a');
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<char>(first + i % 26);
  return t;
}

template <class Serve>
asio::awaitable<void> accept_station(tcp::acceptor& acceptor, net::LoopExecutor loop, Serve serve) {
  auto [aec, loop_socket] = co_await acceptor.async_accept(loop, kStationTuple);
  if (aec) co_return;
  // As the server does: the upgrade request is read before the WebSocket exists, so the
  // station socket's stream starts at a frame.
  beast::flat_buffer head;
  beast::http::request<beast::http::empty_body> request;
  auto [rec, rn] = co_await beast::http::async_read(loop_socket, head, request, kStationTuple);
  if (rec) co_return;
  StationWs ws{net::Stream(std::move(loop_socket))};
  auto [ec] = co_await ws.async_accept(request, kStationTuple);
  if (ec) co_return;
  co_await serve(ws);
}

class StationSocketTest : public ::testing::Test {
 protected:
  // Accepts one client and runs `serve` on it, on the server's one thread.
  template <class Serve>
  std::future<void> serve_one(Serve serve) {
    return asio::co_spawn(threads_.context(),
                          accept_station(acceptor_, threads_.context().get_executor(), std::move(serve)),
                          asio::use_future);
  }
  websocket::stream<tcp::socket> connect() {
    websocket::stream<tcp::socket> c(client_io_);
    c.next_layer().connect(acceptor_.local_endpoint());
    c.handshake("127.0.0.1", "/");
    return c;
  }
  // Runs `f` on the server's thread and returns what it gives.
  template <class F>
  auto on_server(F f) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    asio::post(threads_.context(), [&task] { task(); });
    return result.get();
  }

  test::IoThreads threads_{1};
  tcp::acceptor acceptor_{threads_.context(), tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  asio::io_context client_io_;
};

TEST_F(StationSocketTest, FramesOfEveryLengthFormArriveWholeAndInOrderHoweverTheBytesAreSplit) {
  std::vector<std::string> sent;
  std::vector<std::string> frames;
  for (std::size_t n : {0u, 1u, 125u, 126u, 1530u, 1536u, 65535u, 65536u, 200000u}) {
    sent.push_back(station_text(n));
    frames.push_back(station_client_frame(sent.back()));
  }
  // A message in two fragments with a ping between them, then a last small one.
  frames.push_back(station_client_frame("frag", 1, false));
  frames.push_back(station_client_frame("p1", 9));
  frames.push_back(station_client_frame("mented", 0, true));
  sent.push_back("fragmented");
  frames.push_back(station_client_frame("end"));
  sent.push_back("end");
  std::string stream;
  for (const auto& f : frames) stream += f;

  std::promise<std::vector<std::string>> got;
  auto served = serve_one([&](StationWs& ws) -> asio::awaitable<void> {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < sent.size() * 3; ++i) {
      beast::flat_buffer b;
      auto [ec, n] = co_await ws.async_read(b, kStationTuple);
      if (ec) break;
      texts.push_back(beast::buffers_to_string(b.data()));
    }
    got.set_value(std::move(texts));
    ws.text(true);
    (void)co_await ws.async_write(asio::buffer(std::string("done")), kStationTuple);  // after the pongs
    beast::flat_buffer b;
    (void)co_await ws.async_read(b, kStationTuple);  // the client's close
  });
  auto c = connect();
  std::string pongs;
  c.control_callback([&](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::pong) pongs += std::string(payload);
  });
  // The same frames three times: in one write; each header and the start of its payload
  // in pieces of 1 to 7 bytes, the rest in pieces of 1537; and in pieces of 1537 bytes
  // across the frames' edges.
  asio::write(c.next_layer(), asio::buffer(stream));
  std::size_t k = 0;
  for (const auto& f : frames) {
    std::size_t at = 0;
    while (at < f.size()) {
      const std::size_t n = std::min<std::size_t>(at < 24 ? 1 + k++ % 7 : 1537, f.size() - at);
      asio::write(c.next_layer(), asio::buffer(f.data() + at, n));
      at += n;
    }
  }
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t n = std::min<std::size_t>(1537, stream.size() - at);
    asio::write(c.next_layer(), asio::buffer(stream.data() + at, n));
    at += n;
  }
  const auto texts = got.get_future().get();
  ASSERT_EQ(texts.size(), sent.size() * 3);
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], sent[i % sent.size()]) << i;
  beast::flat_buffer done;
  c.read(done);  // the pongs come first
  EXPECT_EQ(beast::buffers_to_string(done.data()), "done");
  EXPECT_EQ(pongs, "p1p1p1");
  c.close(websocket::close_code::normal);
  served.get();
}

TEST_F(StationSocketTest, RepliesToMessagesThatCameTogetherLeaveInOneSocketWrite) {
  std::promise<void> answered;
  std::promise<void> second_sent;
  std::promise<std::vector<std::uint64_t>> writes;
  auto served = serve_one([&](StationWs& ws) -> asio::awaitable<void> {
    std::vector<std::uint64_t> counts{ws.next_layer().socket_writes()};
    // Five messages came in one piece; each is answered as it is read.
    for (int i = 0; i < 5; ++i) {
      beast::flat_buffer b;
      auto [ec, n] = co_await ws.async_read(b, kStationTuple);
      EXPECT_FALSE(ec);
      EXPECT_EQ(ws.next_layer().in_hand() > 0, i < 4);
      ws.text(true);
      auto [wec, wn] = co_await ws.async_write(asio::buffer("re:" + beast::buffers_to_string(b.data())), kStationTuple);
      EXPECT_FALSE(wec);
      // Gathered while more is in hand; the last one's write takes them all.
      counts.push_back(ws.next_layer().socket_writes());
    }
    beast::flat_buffer b;
    auto [ec, n] = co_await ws.async_read(b, kStationTuple);
    EXPECT_FALSE(ec);
    // A message alone: its reply leaves at once.
    ws.text(true);
    (void)co_await ws.async_write(asio::buffer("re:" + beast::buffers_to_string(b.data())), kStationTuple);
    counts.push_back(ws.next_layer().socket_writes());
    writes.set_value(counts);
    answered.get_future().wait();
    (void)co_await ws.async_read(b, kStationTuple);  // the client's close
  });
  auto c = connect();
  std::string five;
  for (int i = 0; i < 5; ++i) five += station_client_frame("m" + std::to_string(i));
  asio::write(c.next_layer(), asio::buffer(five));
  for (int i = 0; i < 5; ++i) {
    beast::flat_buffer b;
    c.read(b);
    EXPECT_EQ(beast::buffers_to_string(b.data()), "re:m" + std::to_string(i));
  }
  asio::write(c.next_layer(), asio::buffer(station_client_frame("alone")));
  beast::flat_buffer b;
  c.read(b);
  EXPECT_EQ(beast::buffers_to_string(b.data()), "re:alone");
  const auto counts = writes.get_future().get();
  // counts[0]: the handshake's answer already out; then one write for the five replies,
  // and one for the reply to the message that came alone.
  const std::vector<std::uint64_t> expected{counts[0], counts[0],     counts[0],    counts[0],
                                            counts[0], counts[0] + 1, counts[0] + 2};
  EXPECT_EQ(counts, expected);
  answered.set_value();
  c.close(websocket::close_code::normal);
  served.get();
}

TEST_F(StationSocketTest, AFlushLetsTheGatheredRepliesGoAndTheCloseFollowsThem) {
  std::promise<void> first_received;
  auto served = serve_one([&](StationWs& ws) -> asio::awaitable<void> {
    beast::flat_buffer b;
    (void)co_await ws.async_read(b, kStationTuple);
    ws.text(true);
    (void)co_await ws.async_write(asio::buffer(std::string("one")), kStationTuple);
    EXPECT_TRUE(ws.next_layer().holds_writes());
    ws.next_layer().flush();  // as for a handler that waits: the client gets it now
    first_received.get_future().wait();
    b.clear();
    (void)co_await ws.async_read(b, kStationTuple);
    EXPECT_EQ(beast::buffers_to_string(b.data()), "2");
    // Gathered again (a third message is in hand), then the close: both arrive, in order.
    ws.text(true);
    (void)co_await ws.async_write(asio::buffer(std::string("two")), kStationTuple);
    auto [cec] = co_await ws.async_close(websocket::close_code::normal, kStationTuple);
    EXPECT_FALSE(cec);
  });
  auto c = connect();
  asio::write(c.next_layer(),
              asio::buffer(station_client_frame("1") + station_client_frame("2") + station_client_frame("3")));
  beast::flat_buffer b;
  c.read(b);
  EXPECT_EQ(beast::buffers_to_string(b.data()), "one");
  first_received.set_value();
  b.clear();
  c.read(b);
  EXPECT_EQ(beast::buffers_to_string(b.data()), "two");
  beast::error_code ec;
  c.read(b, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  served.get();
}

TEST_F(StationSocketTest, APeerThatReadsNothingHoldsTheWriterBackAsASocketDoes) {
  // 64 writes of 256 KiB are far more than the small socket buffers here take: a writer
  // whose writes all completed would have had most of 16 MiB waiting in the station
  // socket. Each write that completes sees at most the write in flight and its own bytes.
  constexpr std::size_t kBytes = 256 * 1024;
  constexpr int kWrites = 64;
  std::atomic<int> completed{0};
  std::atomic<bool> in_write{false};
  StationWs* server = nullptr;
  std::promise<std::size_t> most;
  auto served = serve_one([&](StationWs& ws) -> asio::awaitable<void> {
    server = &ws;
    ws.next_layer().socket().set_option(tcp::socket::send_buffer_size(8192));
    const std::string text(kBytes, 'w');
    std::size_t seen = 0;
    ws.text(true);
    for (int i = 0; i < kWrites; ++i) {
      in_write = true;
      auto [ec, n] = co_await ws.async_write(asio::buffer(text), kStationTuple);
      in_write = false;
      EXPECT_FALSE(ec);
      seen = std::max(seen, ws.next_layer().buffered());
      completed.fetch_add(1);
    }
    most.set_value(seen);
    beast::flat_buffer b;
    (void)co_await ws.async_read(b, kStationTuple);  // the client's close
  });
  websocket::stream<tcp::socket> c(client_io_);
  c.next_layer().open(tcp::v4());
  c.next_layer().set_option(tcp::socket::receive_buffer_size(8192));
  c.next_layer().connect(acceptor_.local_endpoint());
  c.handshake("127.0.0.1", "/");
  // The writer goes as far as it can while nothing is read: until a write waits behind the
  // one in flight (or, were it not held back, to its end).
  ASSERT_TRUE(test::poll_until([&] {
    return on_server([&] {
      return completed.load() == kWrites || (server && in_write.load() && server->next_layer().holds_writes());
    });
  }));
  std::size_t received = 0;
  for (int i = 0; i < kWrites; ++i) {
    beast::flat_buffer b;
    c.read(b);
    received += b.size();
  }
  EXPECT_EQ(received, kBytes * kWrites);
  EXPECT_LE(most.get_future().get(), 2 * (kBytes + 10));
  c.close(websocket::close_code::normal);
  served.get();
}

}  // namespace
}  // namespace radu::ws
