/*
 * Sends one HTTP request over a fresh loopback connection and blocks until the whole answer is
 * read, then reduces it to plain values, so callers need no Beast types.
 */
#include "e2e/rest/rest_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace radu::e2e {

namespace asio = boost::asio;
namespace http = boost::beast::http;

// An HTTP error status comes back as an ordinary answer, while a failed connect, write or read
// throws.
RestAnswer rest_call(unsigned short port, const RestRequest& r) {
  asio::io_context ctx;
  asio::ip::tcp::socket socket(ctx);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  http::request<http::string_body> req{http::string_to_verb(r.method), r.target, 11};
  req.set(http::field::host, "127.0.0.1");
  for (const auto& [name, value] : r.headers) req.set(name, value);
  if (r.body) {
    req.set(http::field::content_type, r.content_type);
    req.body() = *r.body;
  }
  // Must follow the body, whose size it turns into Content-Length.
  req.prepare_payload();
  http::write(socket, req);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  return {static_cast<int>(res.result_int()), std::string(res[http::field::content_type]), res.body()};
}

}  // namespace radu::e2e
