#pragma once
// HTTP/1.1 server on an already bound listener, with a graceful stop.
//
// `serve` accepts connections until the stop condition completes; then it closes the
// listener, closes connections that are waiting for a request, lets every connection
// that is serving a request answer it (with "Connection: close") and returns once all
// connections have ended. Each connection runs on its own strand; the handler is a plain
// asynchronous function from request to response and sees the peer's socket address.
//
// Limits set at the edge: request header size, request body size, time to read a
// request, idle time of a keep-alive connection.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace radu::http {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// What a handler knows about the connection a request came on, and about the body.
struct RequestContext {
  // The peer's address; nullopt when the socket could not tell it.
  std::optional<boost::asio::ip::tcp::endpoint> peer;
  // The body was larger than `ServeLimits::body_limit`: it was not read (the request
  // carries an empty body) and the connection closes after the answer.
  bool body_too_large = false;
};

using Handler = std::function<boost::asio::awaitable<Response>(Request, RequestContext)>;
using StopCondition = std::function<boost::asio::awaitable<void>()>;

struct ServeLimits {
  std::size_t header_limit = 16 * 1024;
  std::size_t body_limit = 1024 * 1024;
  std::chrono::seconds read_timeout{30};
  std::chrono::seconds idle_timeout{75};
};

struct ServeError {
  std::string text;
};

// Serves `listener` with `handler` until `stop` completes and every connection has
// ended. Returns an error only when the listener itself fails.
boost::asio::awaitable<std::expected<void, ServeError>> serve(
    boost::asio::ip::tcp::acceptor listener, Handler handler, StopCondition stop,
    ServeLimits limits = {});

}  // namespace radu::http
