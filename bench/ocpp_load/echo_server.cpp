// ocpp_echo_server: the network and framing baseline of the OCPP load benchmark.
//
//   ocpp_echo_server --port P [--threads T] [--reply16 BYTES] [--reply201 BYTES]
//
// A minimal WebSocket server on 127.0.0.1:P: one io_context on T threads (the central
// system's I/O pool size by default), one strand per connection, one message handled at a
// time per connection as the central system does. Each text "[2,"<id>",..." is answered
// with "[3,"<id>",{"p":"xxx…"}]" whose payload has the given size for the connection's
// subprotocol, so the reply is exactly as long as the central system's reply to the same
// call; any other text is sent back unchanged. Prints "listening" once it accepts.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "../common/baseline_server.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kUsage =
    "usage: ocpp_echo_server --port P [--threads T] [--reply16 BYTES] [--reply201 BYTES]\n";
// The smallest padded payload: {"p":""}.
constexpr std::size_t kMinPayload = 8;

struct Options {
  unsigned short port = 0;
  unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::size_t reply16 = kMinPayload;
  std::size_t reply201 = kMinPayload;
};

std::optional<Options> parse_args(int argc, char** argv) {
  Options o;
  const bool read = radu::bench::read_number_options(argc, argv, [&](std::string_view key, unsigned long value) {
    if (key == "--port" && value <= 65535) {
      o.port = static_cast<unsigned short>(value);
    } else if (key == "--threads" && value > 0) {
      o.threads = static_cast<unsigned>(value);
    } else if (key == "--reply16") {
      o.reply16 = std::max<std::size_t>(value, kMinPayload);
    } else if (key == "--reply201") {
      o.reply201 = std::max<std::size_t>(value, kMinPayload);
    } else {
      return false;
    }
    return true;
  });
  if (!read || o.port == 0) return std::nullopt;
  return o;
}

// The reply to `text`, a CALL: the same message id and a payload of `payload_bytes`.
std::string reply_to(std::string_view text, std::size_t payload_bytes) {
  constexpr std::string_view head = "[2,\"";
  if (!text.starts_with(head)) return std::string(text);
  const auto end = text.find('"', head.size());
  if (end == std::string_view::npos) return std::string(text);
  std::string out = "[3,\"";
  out.append(text.substr(head.size(), end - head.size()));
  out += "\",{\"p\":\"";
  out.append(payload_bytes - kMinPayload, 'x');
  out += "\"}]";
  return out;
}

asio::awaitable<void> session(tcp::socket socket, Options options) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  beast::http::request<beast::http::empty_body> request;
  auto [read_ec, read_n] = co_await beast::http::async_read(stream, buffer, request, kTuple);
  (void)read_n;
  if (read_ec || !websocket::is_upgrade(request)) co_return;
  std::string subprotocol;
  if (auto it = request.find(beast::http::field::sec_websocket_protocol); it != request.end()) {
    subprotocol = std::string(it->value());
    subprotocol = subprotocol.substr(0, subprotocol.find(','));
  }
  const std::size_t payload = subprotocol == "ocpp2.0.1" ? options.reply201 : options.reply16;
  websocket::stream<beast::tcp_stream> ws(std::move(stream));
  ws.set_option(websocket::stream_base::decorator([subprotocol](websocket::response_type& res) {
    if (!subprotocol.empty()) res.set(beast::http::field::sec_websocket_protocol, subprotocol);
  }));
  auto [accept_ec] = co_await ws.async_accept(request, kTuple);
  if (accept_ec) co_return;
  beast::flat_buffer message;
  for (;;) {
    auto [ec, n] = co_await ws.async_read(message, kTuple);
    (void)n;
    if (ec) break;
    const std::string reply =
        reply_to(std::string_view(static_cast<const char*>(message.data().data()), message.size()), payload);
    message.consume(message.size());
    ws.text(true);
    auto [write_ec, written] = co_await ws.async_write(asio::buffer(reply), kTuple);
    (void)written;
    if (write_ec) break;
  }
}

asio::awaitable<void> serve(tcp::acceptor& acceptor, Options options) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(acceptor.get_executor()), kTuple);
    if (ec == asio::error::operation_aborted) break;
    if (ec) continue;  // a descriptor limit or an aborted peer: go on with the next
    auto executor = socket.get_executor();
    asio::co_spawn(executor, session(std::move(socket), options), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_args(argc, argv);
  if (!options) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  return radu::bench::run_baseline(options->port, options->threads,
                                   [&](tcp::acceptor& acceptor) { return serve(acceptor, *options); });
}
