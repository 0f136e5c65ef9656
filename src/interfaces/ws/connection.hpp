#pragma once
// One admitted charge point connection on its connection loop: its reader and its writer
// (the connection loop of the OCPP server), and the Close of a connection that is refused
// or ends. Internal to the OCPP server (ocpp_server.hpp); admission.hpp hands connections
// over here once they are registered.
//
//   serve_connection(std::move(admitted), services, peer_text, tracker, loop);
//
// Thread safety: everything here runs on the connection's loop (one thread), except the
// queue's overflow callback, which only touches `ConnectionState`'s atomic and posts to
// the loop. Ownership: a served connection keeps itself alive while a read, a write, a
// handler or a Close is pending, and holds `tracker` until it is gone. Its socket is on
// the loop's list of sockets while it lives.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

#include "application/charging/session/outbound_queue.hpp"
#include "application/charging/session/registry.hpp"
#include "interfaces/net/stream.hpp"
#include "interfaces/ws/connection_loops.hpp"
#include "interfaces/ws/ocpp_server.hpp"
#include "interfaces/ws/protocol.hpp"
#include "shared/log/log.hpp"

namespace radu::ws {

// Every connection object names its loop's executor type, so no operation of the hot path
// goes through a type-erased executor. The upgrade request is read through a Beast TCP
// stream (for its time-out), whose socket then moves into the WebSocket over the bare
// socket; the WebSocket's own timer covers the handshakes.
using WsStream = boost::beast::websocket::stream<net::Stream>;

inline constexpr auto kTuple = boost::asio::as_tuple(boost::asio::use_awaitable);
inline constexpr std::string_view kShutdownText = application::charging::session::kShutdownReason;

// What a connection shares with its queue's overflow callback, which runs on the thread
// of the send that overflowed.
struct ConnectionState {
  std::string id;
  std::uint64_t connection_id = 0;
  std::atomic<bool> backlog_exceeded{false};
};

// A connection that passed the handshake, authentication and registration.
struct Admitted {
  std::shared_ptr<WsStream> ws;
  std::unique_ptr<OcppMessageHandler> handler;
  std::shared_ptr<ConnectionState> state;
  application::charging::session::OutboundReceiver queue;
  log::Logger log;
  // The client's address and port, as the log names it (behind a trusted proxy, the
  // client's and not the proxy's).
  std::string client_text;
};

// Shuts the TCP stream down in both directions (errors ignored).
void shutdown_socket(WsStream& ws);

// Who may undo a closing handshake that is still under way when its grace has passed:
// the close operation listens on `slot` (terminal cancellation), and `owner` (the holder
// of the slot's signal) is kept until the operation has ended. Empty: nobody.
struct CloseHandle {
  boost::asio::cancellation_slot slot;
  std::shared_ptr<void> owner;
};

// Sends a Close frame (reason cut to the protocol limit) and then shuts the TCP stream
// down: the peer gets `close_grace` to answer the Close, so a peer that does not read
// cannot hold the connection open. The outcome of the send is not used.
boost::asio::awaitable<void> close_connection(std::shared_ptr<WsStream> ws, std::uint16_t code, std::string reason,
                                              std::shared_ptr<ConnectionServices> services, CloseHandle handle = {});

// The connection's reader and writer on its loop, after its admission. Each end reaches the other: the
// writer shuts the stream down when it stops, the reader's end closes the queue. At server
// shutdown the server closes every session's queue with 1001, and closes the sockets of
// the connections still open at its deadline.
void serve_connection(Admitted c, std::shared_ptr<ConnectionServices> services, std::string peer_text,
                      std::shared_ptr<void> tracker, ConnectionLoop& loop);

}  // namespace radu::ws
