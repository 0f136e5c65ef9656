#pragma once
// One notification client's session, from the WebSocket handshake to the end of its
// stream: the reader takes the client's frames (text is logged, pings are answered by the
// WebSocket layer, a close or an error ends the stream), the writer forwards the events
// that pass the client's filters in batches, one socket write a batch, and a watch ends
// the stream when the client's credential expires. The hub (notification_hub.hpp) ends a
// session from outside through its ClientWake.
//
// Thread safety: a session's coroutines (reader, writer, expiry watch) share the
// connection's executor, one thread or a strand (the client's strand); nothing of a
// session is touched from another thread but through its ClientWake's end_* functions.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "application/events/event_bus.hpp"
#include "interfaces/net/stream.hpp"
#include "interfaces/ws/corked_socket.hpp"
#include "interfaces/ws/notification_hub.hpp"
#include "interfaces/ws/notification_query.hpp"

namespace radu::ws {

// The WARN line of a client closed because it does not read (see kMaxNotificationBacklog).
inline constexpr std::string_view kBacklogPassedText =
    "Notification client closed: it does not read and its unsent data passed the limit";

// The client's WebSocket, over a socket that gathers its writes (see CorkedSocket), over
// the REST connection's stream (in the clear or TLS).
using NotificationCorked = BasicCorkedSocket<net::TimedStream>;
using NotificationSocket = boost::beast::websocket::stream<NotificationCorked>;

// The writer's batch window: events that arrive within it after a batch has gone out
// leave together in the next one, so a busy stream costs one wake-up and one socket
// write per client and window, not per event. An event after a quiet spell goes out
// at once; none waits longer than the window.
inline constexpr std::chrono::milliseconds kBatchWindow{5};

// Completes the WebSocket handshake of an upgrade request that the HTTP layer has
// checked, answering with `answer`'s headers (101 Switching Protocols), then runs the
// client. A failed handshake ends it without a log line.
boost::asio::awaitable<void> serve_notification_client(
    net::TimedStream socket, boost::beast::http::request<boost::beast::http::empty_body> head,
    boost::beast::http::response<boost::beast::http::string_body> answer,
    std::shared_ptr<application::events::EventBus> bus, NotificationQuery query, NotificationHub::Ticket ticket,
    std::shared_ptr<ClientWake> wake);

// Runs one accepted client (the WebSocket handshake done) until its stream ends.
boost::asio::awaitable<void> run_notification_client(NotificationSocket socket,
                                                     std::shared_ptr<application::events::EventBus> bus,
                                                     NotificationQuery query, NotificationHub::Ticket ticket,
                                                     std::shared_ptr<ClientWake> wake);

}  // namespace radu::ws
