#pragma once
// The REST server's listener: the accept loop, which places each accepted connection on
// the next connection loop and spawns its run there (or refuses it when the cap is
// reached), and the stop watcher, which at the stop closes the listener and tells the open
// connections to end (see server.hpp for what the stop does to each).
//
// Thread safety: both coroutines run on the strand of `serve`, which they share with its
// final waits; the acceptor is touched there only. Ownership: the acceptor, the state and
// the loops are shared with `serve`; each connection is held by its spawned run.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <expected>
#include <memory>

#include "interfaces/http/connection_loops.hpp"
#include "interfaces/http/server.hpp"
#include "interfaces/http/server_state.hpp"

namespace radu::http {

// Accepts connections until the stop (then returns nothing) or a failure of the listener
// itself (its error). Each accepted connection goes onto `loops.next()`, counts in the
// state (live and open, and open for its address) until its run ends, and is refused with
// kConnectionCapAnswer while `cap` connections are open, with kAddressCapAnswer while its
// address holds `per_address_connection_cap(cap, limits.max_connections_per_address)` of
// them. A failed accept (such as running out of descriptors) pauses
// briefly and goes on.
boost::asio::awaitable<std::expected<void, ServeError>> accept_connections(
    std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor, std::shared_ptr<ServerState> state,
    std::shared_ptr<ConnectionLoops> loops, Handler handler, ServeLimits limits, std::size_t cap);

// Waits for `stop`, then marks the state stopping, closes the listener, closes the
// connections waiting for a request and stops the upgraded ones.
boost::asio::awaitable<void> stop_when(StopCondition stop, std::shared_ptr<ServerState> state,
                                       std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor);

}  // namespace radu::http
