#pragma once
// Accepting a charge point connection: the upgrade request and the WebSocket handshake,
// the authentication, the version's handler and the registration of the session, then
// the hand-over to the connection loop (connection.hpp). Internal to the OCPP server
// (ocpp_server.hpp).
//
//   co_spawn(loop.executor(), connection_task(std::move(socket), services, tracker, loop), detached);
//
// Thread safety: the task runs on the socket's connection loop. Ownership: the task (and
// then the connection) holds `tracker` until it has ended, and keeps its socket on the
// loop's list of sockets (connection_loops.hpp) so that a stop can close it.
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "interfaces/ws/ocpp_server.hpp"
#include "interfaces/ws/connection_loops.hpp"

namespace radu::ws {

// The whole acceptance of one socket, from the upgrade request to the hand-over: a refused
// connection is closed and logged, an admitted one is served on its loop.
boost::asio::awaitable<void> connection_task(LoopSocket socket, std::shared_ptr<ConnectionServices> services,
                                             std::shared_ptr<void> tracker, ConnectionLoop& loop);

// "127.0.0.1:9000", "[::1]:9000".
std::string endpoint_text(const boost::asio::ip::tcp::endpoint& ep);

}  // namespace radu::ws
