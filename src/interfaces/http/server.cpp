// `serve`: the flow of one server run over its parts, the listener (listener.cpp), the
// connections (connection.cpp) and the connection loops (connection_loops.cpp): accept
// until the stop, wait for every connection to end, then for every loop to run out of
// work.
#include "interfaces/http/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "interfaces/http/connection.hpp"
#include "interfaces/http/connection_loops.hpp"
#include "interfaces/http/listener.hpp"
#include "interfaces/http/server_state.hpp"
#include "interfaces/net/connection_loops.hpp"

namespace radu::http {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
constexpr std::string_view kLoopsFailedPrefix = "connection loops could not be started: ";
}  // namespace

std::size_t per_address_connection_cap(std::size_t cap, std::size_t configured) {
  const std::size_t share = configured == 0 ? cap / 10 : std::min(configured, cap);
  return std::max<std::size_t>(share, 1);
}

asio::awaitable<std::expected<void, ServeError>> serve(tcp::acceptor listener, Handler handler, StopCondition stop,
                                                       ServeLimits limits) {
  auto executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<ServerState>();
  // The acceptor and the two timers are shared by the accept loop, the stop watcher and
  // the notices of the connections' and the loops' ends; all of them touch these on one
  // strand.
  auto strand = asio::make_strand(executor);
  state->drained = std::make_shared<asio::steady_timer>(strand);
  state->drained->expires_at(asio::steady_timer::time_point::max());
  state->loops_ended = std::make_shared<asio::steady_timer>(strand);
  state->loops_ended->expires_at(asio::steady_timer::time_point::max());
  auto acceptor = std::make_shared<tcp::acceptor>(std::move(listener));
  // The loops' descriptors are opened here; without them the run serves nothing.
  std::shared_ptr<ConnectionLoops> loops;
  try {
    loops = std::make_shared<ConnectionLoops>(net::connection_loop_count(limits.connection_threads), state);
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(state->mutex);
      state->drained.reset();
      state->loops_ended.reset();
    }
    co_return std::unexpected(ServeError{std::string(kLoopsFailedPrefix) + e.what()});
  }

  asio::co_spawn(strand, stop_when(std::move(stop), state, acceptor), asio::detached);

  const std::size_t cap = std::max<std::size_t>(limits.max_connections, 1);
  auto drain = [state]() -> asio::awaitable<void> {
    // Runs on the strand, like the notices that expire the timer, so none is missed.
    {
      std::lock_guard lock(state->mutex);
      state->accepting = false;
      if (state->live == 0) co_return;
    }
    co_await state->drained->async_wait(kTuple);
  };
  // Once every connection has ended, the loops run what is left on them (work a handler
  // started and did not await) and end.
  auto loops_drain = [state, loops]() -> asio::awaitable<void> {
    loops->finish();
    co_await state->loops_ended->async_wait(kTuple);
    loops->join();
  };
  auto result = co_await asio::co_spawn(
      strand, accept_connections(acceptor, state, loops, std::move(handler), limits, cap), asio::use_awaitable);
  co_await asio::co_spawn(strand, std::move(drain), asio::use_awaitable);
  co_await asio::co_spawn(strand, std::move(loops_drain), asio::use_awaitable);
  {
    std::lock_guard lock(state->mutex);
    state->drained.reset();
    state->loops_ended.reset();
  }
  co_return result;
}

}  // namespace radu::http
