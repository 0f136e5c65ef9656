/*
 * Accepts sockets, refuses those over the total or per-address cap and spawns a run for each of
 * the rest on its connection loop. The accept loop and the stop watcher share the list of
 * connections, the counts and the stopping flag in ServerState. The stop sets the flag before it
 * closes the acceptor, and the accept loop reads the flag before it looks at an error, so a stop
 * ends it without one.
 */
#include "interfaces/http/listener.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "interfaces/http/connection.hpp"
#include "shared/log/log.hpp"
#include "shared/metrics/metrics.hpp"

namespace radu::http {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::string_view kAcceptLogTarget = "kovalta_radu::interfaces::http::server";
constexpr std::string_view kAcceptFailedPrefix = "REST API failed to accept a connection: ";
constexpr std::chrono::milliseconds kAcceptBackoffStart{50};
constexpr std::chrono::milliseconds kAcceptBackoffMax{1000};

// Answers a connection over a cap with `answer` and closes it, without
// waiting: the answer goes out if the socket's send buffer takes it at once (a fresh
// socket's always does), and nothing is read.
template <class Socket>
void refuse(Socket& socket, std::string_view answer) {
  boost::system::error_code ec;
  // Without non-blocking mode `send` could wait and hold up the accept loop, so nothing is sent
  // when setting it fails. Later errors are dropped, as the socket is closed either way.
  socket.non_blocking(true, ec);
  if (!ec) socket.send(asio::buffer(answer.data(), answer.size()), 0, ec);
  socket.shutdown(Socket::shutdown_send, ec);
  socket.close(ec);
}

}  // namespace

asio::awaitable<std::expected<void, ServeError>> accept_connections(std::shared_ptr<tcp::acceptor> acceptor,
                                                                    std::shared_ptr<ServerState> state,
                                                                    std::shared_ptr<ConnectionLoops> loops,
                                                                    Handler handler, ServeLimits limits,
                                                                    std::size_t cap) {
  auto executor = co_await asio::this_coro::executor;
  auto& refused = metrics::counter(kRefusedConnectionsMetric);
  auto& address_refused = metrics::counter(kAddressRefusedConnectionsMetric);
  const std::size_t per_address = per_address_connection_cap(cap, limits.max_connections_per_address);
  auto backoff = kAcceptBackoffStart;
  for (;;) {
    // The socket is created on the executor of the chosen loop, while this coroutine stays on its
    // own. The loop is chosen before the accept, so a failed or refused attempt takes a turn too.
    auto [ec, socket] = co_await acceptor->async_accept(loops->next().executor(), kTuple);
    // Must come before the error check: closing the acceptor fails the pending accept, which would
    // otherwise be returned as a ServeError. A socket accepted just then is closed by its
    // destructor.
    if (state->stopping.load(std::memory_order_acquire)) co_return std::expected<void, ServeError>{};
    if (ec) {
      // Without a stop, these mean the acceptor was cancelled or closed, so trying again cannot
      // help.
      if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
        co_return std::unexpected(ServeError{ec.message()});
      }
      // A failed accept (such as running out of descriptors) does not end the server;
      // a pause, longer while the failure lasts, keeps it from spinning and from filling
      // the log.
      log::error(kAcceptLogTarget, std::string(kAcceptFailedPrefix) + ec.message());
      asio::steady_timer pause(executor, backoff);
      co_await pause.async_wait(kTuple);
      // Successive failures wait 50, 100, 200, 400, 800 and then 1000 ms, since 1600 is cut to the
      // maximum. One successful accept starts again at 50.
      backoff = std::min(backoff * 2, kAcceptBackoffMax);
      continue;
    }
    backoff = kAcceptBackoffStart;
    boost::system::error_code peer_ec;
    // Fails if the peer has already gone; the address then stays empty and the connection counts
    // towards the total cap alone.
    const auto peer = socket.remote_endpoint(peer_ec);
    std::optional<asio::ip::address> address;
    if (!peer_ec) address = peer.address();
    // A trusted proxy's connections are counted for the client it names, once read.
    if (address && !limits.trusted_proxies.empty() && limits.trusted_proxies.contains(*address)) address.reset();
    // Only this loop takes places, so a place seen free here is still free below.
    enum class Refusal { none, cap, address } refusal = Refusal::none;
    {
      std::lock_guard lock(state->mutex);
      if (state->connections.size() >= cap) {
        refusal = Refusal::cap;
      } else if (address) {
        // `find` rather than `operator[]`, so that looking up a refused address adds no entry.
        // With a share of 3, an address holding 3 places is refused its fourth.
        const auto it = state->per_address.find(*address);
        if (it != state->per_address.end() && it->second >= per_address) refusal = Refusal::address;
      }
    }
    if (refusal != Refusal::none) {
      (refusal == Refusal::cap ? refused : address_refused).Increment();
      refuse(socket, refusal == Refusal::cap ? kConnectionCapAnswer : kAddressCapAnswer);
      continue;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), state, handler, limits);
    {
      // There is no suspension between the stopping check and here, and the stop watcher runs on
      // the same strand, so its walk over the list cannot miss this connection. `live` is raised
      // before the spawn because the run may end on another thread at once.
      std::lock_guard lock(state->mutex);
      ++state->live;
      connection->register_locked(address);
    }
    asio::co_spawn(
        connection->executor(), [connection]() { return connection->run(); },
        [state, connection](std::exception_ptr) {
          // Runs however the run ended; an exception is dropped here. The place is given up before
          // `live` falls, so a drained state has no place still held by a run.
          connection->release();
          std::lock_guard lock(state->mutex);
          --state->live;
          state->notify_if_drained();
        });
  }
}

asio::awaitable<void> stop_when(StopCondition stop, std::shared_ptr<ServerState> state,
                                std::shared_ptr<tcp::acceptor> acceptor) {
  co_await stop();
  std::list<std::shared_ptr<Connection>> open;
  std::vector<std::function<void()>> upgraded;
  {
    // Upgrade stops are taken under the mutex but called after it is released, so one that locks
    // it again cannot deadlock. `open` keeps the connections alive until they have been told to
    // stop; a weak pointer that no longer locks is skipped.
    std::lock_guard lock(state->mutex);
    state->stopping.store(true, std::memory_order_release);
    for (auto& weak : state->connections) {
      if (auto c = weak.lock()) {
        if (auto stop_upgraded = c->take_upgrade_stop_locked()) upgraded.push_back(std::move(stop_upgraded));
        open.push_back(std::move(c));
      }
    }
  }
  boost::system::error_code ignored;
  acceptor->close(ignored);
  for (auto& c : open) c->stop_if_idle();
  for (auto& stop_upgraded : upgraded) stop_upgraded();
}

}  // namespace radu::http
