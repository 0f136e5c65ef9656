#pragma once
// One REST connection: its request loop (read a request within the limits, call the
// handler, write the answer, keep alive or close), the hand-over to an upgrade's run, and
// its part in the stop of `serve`.
//
// Thread safety: the connection runs on its loop's thread only (`run`, spawned on
// `executor()`); `stop_if_idle` may be called from any thread (it dispatches to the loop),
// `register_locked` and `take_upgrade_stop_locked` with the state's mutex held, and
// `release` from any thread. Ownership: shared; the listener's spawn and the stop watcher
// hold it, the state's list holds it weakly, and the executors of its coroutine share the
// request span's slot with it (work spawned on them may outlive the connection).
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "interfaces/http/server.hpp"
#include "interfaces/http/server_state.hpp"
#include "interfaces/net/connection_loops.hpp"
#include "shared/log/log.hpp"
#include "shared/log/span_executor.hpp"

namespace radu::http {

inline constexpr auto kTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

// A socket's stream on a connection loop, in the clear or TLS.
using LoopStream = net::TimedStream;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(net::LoopSocket socket, std::shared_ptr<ServerState> state, Handler handler, ServeLimits limits)
      : executor_(socket.get_executor()),
        stream_(limits.tls ? LoopStream(std::move(socket), limits.tls->api()) : LoopStream(std::move(socket))),
        state_(std::move(state)),
        handler_(std::move(handler)),
        limits_(std::move(limits)) {}

  // The stop of the connection's upgraded run, if any; the caller holds the state's mutex.
  std::function<void()> take_upgrade_stop_locked() { return std::exchange(upgrade_stop_, {}); }

  // The executor to run `run()` on: the loop's, with every function run inside the
  // connection's current request span (`RequestContext::span`), read when the function
  // runs (see log::SpanSlotExecutor).
  log::SpanSlotExecutor<net::LoopExecutor> executor() { return {executor_, span_}; }

  // Takes a place in the state's list of open connections, counted for its client
  // address (none: the socket could not tell it, or the peer is a trusted proxy whose
  // client is counted once it is known, `claim_address`); the caller holds the mutex.
  void register_locked(std::optional<boost::asio::ip::address> address) {
    place_ = state_->connections.insert(state_->connections.end(), weak_from_this());
    address_ = std::move(address);
    if (address_) ++state_->per_address[*address_];
    registered_ = true;
  }

  // Counts the connection for the client a trusted proxy named; false (nothing counted)
  // when that address holds its share already.
  bool claim_address(const boost::asio::ip::address& address, std::size_t share);

  // Gives the connection's place up (once; later calls do nothing). Called before the
  // socket is closed, so a peer that has seen the close finds the place free.
  void release();

  // Closes the connection if it is waiting for a request; called from any thread.
  void stop_if_idle();

  // Serves requests until the peer closes, a limit or an error ends the connection, the
  // stop finds it idle or between requests, or an upgrade's run takes it over and ends.
  boost::asio::awaitable<void> run();

 private:
  boost::asio::awaitable<void> run_upgraded(Upgrade upgrade, Response answer);
  boost::asio::awaitable<void> drain_unread();
  boost::asio::awaitable<bool> write_in_pieces(Response& response, StreamedBody& pieces);
  boost::asio::awaitable<void> write_plain(boost::beast::http::status status, bool keep_alive);
  // Before the first request: a trusted proxy's PROXY header, the client's share of
  // connections and the TLS handshake. False: the connection ends.
  boost::asio::awaitable<bool> open(RequestContext& context);

  // The loop's executor, kept apart from the stream, which an upgrade's run takes over.
  net::LoopExecutor executor_;
  LoopStream stream_;
  std::shared_ptr<ServerState> state_;
  Handler handler_;
  ServeLimits limits_;
  bool idle_ = false;  // touched on the connection's loop only
  UpgradeSlot slot_;   // the handler's upgrade, on the connection's loop only
  StreamSlot stream_slot_;  // the handler's body in pieces, on the connection's loop only
  // The request's ambient span, on the connection's loop only; shared with the executors.
  std::shared_ptr<log::Span> span_ = std::make_shared<log::Span>();
  std::function<void()> upgrade_stop_;               // under the state's mutex
  ConnectionList::iterator place_;                   // under the state's mutex
  std::optional<boost::asio::ip::address> address_;  // under the state's mutex
  bool registered_ = false;                          // under the state's mutex
};

}  // namespace radu::http
