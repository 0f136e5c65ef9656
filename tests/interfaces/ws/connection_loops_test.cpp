// The connection loops' list of sockets: what each stop closes, and the forced stop that
// closes every socket and joins the loop threads, over real loopback sockets.
#include "interfaces/ws/connection_loops.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include "shared/time/clock.hpp"
#include "support/manual_timer.hpp"

namespace radu::ws {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// One accepted socket on a loop, its hook and its pending read.
struct LoopSocketsPeer {
  explicit LoopSocketsPeer(LoopSocket s) : socket(std::move(s)) {}
  LoopSocket socket;
  LoopSockets::Hook hook;
  std::array<char, 16> buffer{};
  std::promise<boost::system::error_code> read_end;
};

// Runs `f` on the loop's thread and waits for it.
template <class F>
auto on_loop_sockets_thread(ConnectionLoop& loop, F f) {
  std::packaged_task<decltype(f())()> task(std::move(f));
  auto done = task.get_future();
  asio::post(loop.executor(), [&task] { task(); });
  return done.get();
}

// Reads from the client side until the server's side has gone; true when it did.
bool loop_sockets_client_sees_end(tcp::socket& client) {
  std::array<char, 16> chunk{};
  boost::system::error_code ec;
  (void)client.read_some(asio::buffer(chunk), ec);
  return ec == asio::error::eof || ec == asio::error::connection_reset;
}

TEST(ConnectionLoopsTest, AStopClosesEverySocketStillOnTheListAndAForcedStopJoinsTheThreads) {
  time::ManualClock clock;
  radu::test::ManualTimerSource timers(radu::test::ManualTimerSource::Mode::manual);
  ConnectionLoops loops(1, timers, clock, 30s);
  ConnectionLoop& loop = loops.next();

  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const auto accept_peer = [&](tcp::socket& client) {
    client.connect(acceptor.local_endpoint());
    auto peer = std::make_unique<LoopSocketsPeer>(acceptor.accept(loop.executor()));
    on_loop_sockets_thread(loop, [&] {
      peer->hook.enrol(loop.sockets(), &peer->socket);
      peer->socket.async_read_some(
          asio::buffer(peer->buffer),
          [p = peer.get()](boost::system::error_code ec, std::size_t) { p->read_end.set_value(ec); });
    });
    return peer;
  };
  tcp::socket left_client(io);
  tcp::socket open_client(io);
  tcp::socket forced_client(io);
  auto left = accept_peer(left_client);
  auto open = accept_peer(open_client);
  EXPECT_EQ(on_loop_sockets_thread(loop, [&] { return loop.sockets().size(); }), 2u);

  // A hook that leaves takes its socket off the list; the stop's deadline closes the rest,
  // which ends what was pending on them.
  on_loop_sockets_thread(loop, [&] { left->hook.leave(); });
  loops.close_sockets();
  EXPECT_EQ(open->read_end.get_future().get(), asio::error::operation_aborted);
  EXPECT_TRUE(loop_sockets_client_sees_end(open_client));
  EXPECT_TRUE(on_loop_sockets_thread(loop, [&] { return left->socket.is_open(); }));
  // A hook that goes leaves the list.
  on_loop_sockets_thread(loop, [&] { open.reset(); });
  EXPECT_EQ(on_loop_sockets_thread(loop, [&] { return loop.sockets().size(); }), 0u);

  // The forced stop: the sockets closed, then the thread stopped and joined; what was
  // pending on the loop never runs.
  auto forced = accept_peer(forced_client);
  loops.close_sockets();
  loops.stop();
  EXPECT_TRUE(loop_sockets_client_sees_end(forced_client));
  EXPECT_FALSE(forced->socket.is_open());
  loops.stop();  // again: nothing left to do
}

}  // namespace
}  // namespace radu::ws
