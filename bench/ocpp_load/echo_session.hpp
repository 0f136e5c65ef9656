#pragma once
// The WebSocket session of the OCPP load benchmark's baseline servers: the upgrade with
// the offered subprotocol, then one message handled at a time per connection, as the
// central system does. `answer(text, payload_bytes)` gives the reply to each text.
//
// A CALL "[2,"<id>",..." is answered by `reply_to` with "[3,"<id>",{"p":"xxx…"}]" whose
// payload has the given size for the connection's subprotocol, so the reply is exactly as
// long as the central system's reply to the same call; any other text comes back as it is.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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

namespace radu::bench {

// The smallest padded payload: {"p":""}.
inline constexpr std::size_t kMinPayload = 8;

struct EchoOptions {
  unsigned short port = 0;
  unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::size_t reply16 = kMinPayload;
  std::size_t reply201 = kMinPayload;
};

// Reads "--port", "--threads", "--reply16" and "--reply201"; `other(key, text)` takes any
// other pair and says whether it is known. Nothing when an argument is refused or the port
// is missing.
template <class Other>
std::optional<EchoOptions> parse_echo_options(int argc, char** argv, Other&& other) {
  EchoOptions o;
  if (argc % 2 == 0) return std::nullopt;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view key = argv[i];
    const std::string_view text = argv[i + 1];
    if (key != "--port" && key != "--threads" && key != "--reply16" && key != "--reply201") {
      if (!other(key, text)) return std::nullopt;
      continue;
    }
    const auto value = option_number(text);
    if (!value) return std::nullopt;
    if (key == "--port" && *value <= 65535) {
      o.port = static_cast<unsigned short>(*value);
    } else if (key == "--threads" && *value > 0) {
      o.threads = static_cast<unsigned>(*value);
    } else if (key == "--reply16") {
      o.reply16 = std::max<std::size_t>(*value, kMinPayload);
    } else if (key == "--reply201") {
      o.reply201 = std::max<std::size_t>(*value, kMinPayload);
    } else {
      return std::nullopt;
    }
  }
  if (o.port == 0) return std::nullopt;
  return o;
}

// The reply to `text`, a CALL: the same message id and a payload of `payload_bytes`.
inline std::string reply_to(std::string_view text, std::size_t payload_bytes) {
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

template <class Answer>
boost::asio::awaitable<void> echo_session(boost::asio::ip::tcp::socket socket, EchoOptions options, Answer answer) {
  namespace beast = boost::beast;
  namespace websocket = beast::websocket;
  constexpr auto kTuple = boost::asio::as_tuple(boost::asio::use_awaitable);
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
        answer(std::string_view(static_cast<const char*>(message.data().data()), message.size()), payload);
    message.consume(message.size());
    ws.text(true);
    auto [write_ec, written] = co_await ws.async_write(boost::asio::buffer(reply), kTuple);
    (void)written;
    if (write_ec) break;
  }
}

// Accepts until the acceptor closes; each connection runs `echo_session` on a strand.
template <class Answer>
boost::asio::awaitable<void> serve_echo(boost::asio::ip::tcp::acceptor& acceptor, EchoOptions options, Answer answer) {
  namespace asio = boost::asio;
  constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(acceptor.get_executor()), kTuple);
    if (ec == asio::error::operation_aborted) break;
    if (ec) continue;  // a descriptor limit or an aborted peer: go on with the next
    auto executor = socket.get_executor();
    asio::co_spawn(executor, echo_session(std::move(socket), options, answer), asio::detached);
  }
}

}  // namespace radu::bench
