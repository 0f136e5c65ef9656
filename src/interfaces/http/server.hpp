#pragma once
// HTTP/1.1 server on an already bound listener, with a graceful stop.
//
// `serve` accepts connections until the stop condition completes; then it closes the
// listener, closes connections that are waiting for a request, lets every connection
// that is serving a request answer it (with "Connection: close") and returns once all
// connections have ended. The handler is a plain asynchronous function from request to
// response and sees the peer's socket address.
//
// Threads: the accept loop runs on the caller's executor; each accepted connection is
// placed on one of the server's connection loops (net/connection_loops.hpp: an io_context
// per thread, run by that thread alone, `ServeLimits::connection_threads` of them, by
// default one per core) and stays there for its whole
// life: its reads, its handler's steps (whatever another thread hands back to it) and its
// writes run on that one thread, without a strand and without the locks of an io_context
// that several threads share. Work a handler starts on its own executor (a detached
// coroutine) runs on that loop too; `serve` returns once every loop has run out of work.
// The parts: listener.hpp (accept loop and stop watcher), connection.hpp (one
// connection), connection_loops.hpp (the loops and their end), server_state.hpp (what
// they share).
//
// Limits set at the edge: request header size, request body size, time to read a
// request, idle time of a keep-alive connection, and the number of open connections, in
// all and from one address. A connection accepted while `ServeLimits::max_connections`
// are open is answered 503 at once, without reading from it, closed, and counted in
// kRefusedConnectionsMetric; one whose address already holds its share
// (`per_address_connection_cap`) the same way with kAddressCapAnswer, counted in
// kAddressRefusedConnectionsMetric. An accept costs the same however many connections
// are open.
//
// Protocol switch: a handler may take its connection over for another protocol (the
// notification WebSocket). It puts an `Upgrade` into `RequestContext::upgrade` and answers
// 101; the server then hands the socket to `Upgrade::run` instead of writing the answer
// (the run sends it, with the handler's headers, as its handshake answer), on the
// connection's loop. An upgraded
// connection counts as open until its run ends, so `serve` returns only after it; when
// the stop condition completes, the server calls each upgraded connection's
// `Upgrade::stop` once (at once for one upgraded after the stop), which must make the
// run end soon. A handler that streams a long answer (the transaction export) takes the
// connection over the same way with `Upgrade::streams_answer` set and any status: its run
// writes the answer's head and its body, and the connection closes when the run ends.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "interfaces/net/stream.hpp"
#include "interfaces/net/tls.hpp"
#include "shared/log/log.hpp"
#include "shared/utils/address_range.hpp"

namespace radu::http {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// A handler's request to take its connection over (see the file comment).
struct Upgrade {
  // Runs the connection after the switch: given its socket and the handler's 101 answer,
  // until the connection ends. Runs on the connection's loop (one thread).
  std::function<boost::asio::awaitable<void>(net::TimedStream, Response)> run;
  // Asks the run to end because the server stops; called once, from any thread.
  std::function<void()> stop;
  // The run writes the handler's answer itself (a streamed body), whatever its status.
  bool streams_answer = false;
};

// Where a handler puts its Upgrade; owned by the connection, valid while the handler runs.
struct UpgradeSlot {
  std::optional<Upgrade> upgrade;
};

// A body that a handler gives in pieces instead of whole, for an answer too large to hold
// at once (a device report): the server writes the handler's head with
// "Transfer-Encoding: chunked", then each piece as it is made, on the connection's loop.
// `next` puts the next piece into `out` (empty when called) and returns false when it was
// the last one (it may then be empty). HTTP/1.0 requests get the pieces gathered into one
// body; HEAD requests the head alone.
struct StreamedBody {
  std::function<bool(std::string& out)> next;
};

// Where a handler puts its StreamedBody; owned by the connection, valid while the handler runs.
struct StreamSlot {
  std::optional<StreamedBody> body;
};

// What a handler knows about the connection a request came on, and about the body.
struct RequestContext {
  // The client's address: the peer's, or behind a trusted proxy the one its PROXY header
  // or X-Forwarded-For names (port 0 from X-Forwarded-For); nullopt when the socket could
  // not tell it.
  std::optional<boost::asio::ip::tcp::endpoint> peer;
  // The body was larger than `ServeLimits::body_limit`: it was not read (the request
  // carries an empty body) and the connection closes after the answer.
  bool body_too_large = false;
  // Set for requests the server can switch to another protocol (HTTP/1.1 requests of a
  // server connection); null otherwise, e.g. in a test that calls a handler directly.
  UpgradeSlot* upgrade = nullptr;
  // Set for requests of a server connection, which can write a body in pieces; null
  // otherwise (a handler then answers whole).
  StreamSlot* stream = nullptr;
  // The request's ambient log span, owned by the connection: every step the connection
  // runs (the handler's, on whichever thread it resumes, and the server's own) runs inside
  // the span put here (`log::SpanScope`), until the answer is written. Empty when a request
  // starts; null when the handler is called without a server connection.
  log::Span* span = nullptr;
};

using Handler = std::function<boost::asio::awaitable<Response>(Request, RequestContext)>;
using StopCondition = std::function<boost::asio::awaitable<void>()>;

// Connections refused because `ServeLimits::max_connections` were open (a counter).
inline constexpr std::string_view kRefusedConnectionsMetric = "http_connections_refused_total";
// Connections refused because their address held its share of the connections (a counter).
inline constexpr std::string_view kAddressRefusedConnectionsMetric = "http_connections_address_refused_total";

// The whole answer to a connection over the cap.
inline constexpr std::string_view kConnectionCapAnswer =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Connection: close\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 25\r\n"
    "\r\n"
    "Too many open connections";

// The whole answer to a connection over its address's share.
inline constexpr std::string_view kAddressCapAnswer =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Connection: close\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 43\r\n"
    "\r\n"
    "Too many open connections from this address";

struct ServeLimits {
  std::size_t header_limit = 16 * 1024;
  std::size_t body_limit = 1024 * 1024;
  // A request's head is read within this from its first byte, its body within this again.
  std::chrono::seconds read_timeout{30};
  // How long a connection may wait for the first byte of its next request.
  std::chrono::seconds idle_timeout{75};
  // Open connections at most, upgraded ones included; at least 1 is used.
  std::size_t max_connections = 10000;
  // Open connections one client address may hold; 0: a tenth of the cap (see
  // `per_address_connection_cap`).
  std::size_t max_connections_per_address = 0;
  // Connection loops (threads); 0: one per core.
  std::size_t connection_threads = 0;
  // The TLS contexts of REST handshakes; null: the listener speaks in the clear.
  std::shared_ptr<net::TlsContexts> tls;
  // Peers whose PROXY header and X-Forwarded-For name the client (server.trusted_proxies):
  // `RequestContext::peer` is then the client, and the per-address connection share
  // counts the client's address.
  utils::AddressRanges trusted_proxies;
};

// The connections one address may hold under the connection cap `cap`: `configured`, at
// most `cap`; 0 configured: a tenth of `cap`. At least 1.
std::size_t per_address_connection_cap(std::size_t cap, std::size_t configured);

struct ServeError {
  std::string text;
};

// Serves `listener` with `handler` until `stop` completes and every connection has
// ended. Returns an error only when the listener itself fails.
boost::asio::awaitable<std::expected<void, ServeError>> serve(boost::asio::ip::tcp::acceptor listener, Handler handler,
                                                              StopCondition stop, ServeLimits limits = {});

}  // namespace radu::http
