#pragma once
// Stream: the byte stream of one accepted connection, in the clear or over TLS, chosen
// when it is made. Both servers run their HTTP and WebSocket layers over it, so the rest
// of their code is the same for both; the TLS side is OpenSSL through Asio's SSL stream,
// whose writes are gathered into one record (Beast's flat stream) so a WebSocket frame's
// header and payload leave together.
//
//   net::Stream plain(std::move(socket));
//   net::Stream secure(std::move(socket), contexts->ws());
//   auto [ec] = co_await secure.async_handshake(use_awaitable_tuple);  // done at once in the clear
//   websocket::stream<net::Stream> ws(std::move(secure));
//
// `socket()` is the TCP socket under both forms, so a stop can close it, and a time-out
// that closes it ends every operation of the stream. The WebSocket layer's closing step (`async_teardown`) sends TLS's close_notify
// before it shuts the socket down, when the stream speaks TLS.
//
// Thread safety: as the socket's (one loop's thread). Ownership: the socket, the TLS
// state and the context it was made from live together in one allocation that moves with
// the stream, so an operation in flight never sees them move.
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/basic_stream.hpp>
#include <boost/beast/core/flat_stream.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>

#include "interfaces/net/connection_loops.hpp"
#include "interfaces/net/tls.hpp"

struct ssl_st;

namespace radu::net {

// `Lower` is the loop's bare socket (`Stream`, for station connections, whose WebSocket
// keeps its own time-outs) or a Beast TCP stream over it (`TimedStream`, for REST
// connections, whose `expires_after` then bounds TLS's reads and writes too).
template <class Lower>
class BasicStream {
 public:
  using executor_type = LoopExecutor;
  using next_layer_type = Lower;
  using error_code = boost::system::error_code;
  using TlsLayer = boost::asio::ssl::stream<Lower&>;

  explicit BasicStream(LoopSocket socket) : state_(std::make_unique<State>(std::move(socket))) {}
  BasicStream(LoopSocket socket, std::shared_ptr<TlsContext> context) : BasicStream(std::move(socket)) {
    state_->context = std::move(context);
    state_->tls.emplace(state_->lower, *state_->context);
  }
  BasicStream(BasicStream&&) noexcept = default;
  BasicStream& operator=(BasicStream&&) noexcept = default;

  executor_type get_executor() noexcept { return state_->lower.get_executor(); }
  Lower& next_layer() noexcept { return state_->lower; }
  const Lower& next_layer() const noexcept { return state_->lower; }
  // The TCP socket under every layer.
  LoopSocket& socket() noexcept {
    if constexpr (std::is_same_v<Lower, LoopSocket>) {
      return state_->lower;
    } else {
      return state_->lower.socket();
    }
  }
  [[nodiscard]] bool is_tls() const noexcept { return state_->tls.has_value(); }
  // The TLS session (null in the clear), for what the peer's certificate says.
  [[nodiscard]] ssl_st* native_tls() noexcept { return state_->tls ? state_->tls->next_layer().native_handle() : nullptr; }

  // The server's side of the TLS handshake; in the clear it completes at once (posted).
  template <class Token>
  auto async_handshake(Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code)>(
        [](auto handler, State* s) {
          if (s->tls) {
            s->tls->next_layer().async_handshake(boost::asio::ssl::stream_base::server, std::move(handler));
          } else {
            boost::asio::post(s->lower.get_executor(),
                              [h = std::move(handler)]() mutable { std::move(h)(error_code{}); });
          }
        },
        token, state_.get());
  }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code, std::size_t)>(
        [](auto handler, State* s, const MutableBuffers& b) {
          if (s->tls) {
            s->tls->async_read_some(b, std::move(handler));
          } else {
            s->lower.async_read_some(b, std::move(handler));
          }
        },
        token, state_.get(), buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code, std::size_t)>(
        [](auto handler, State* s, const ConstBuffers& b) {
          if (s->tls) {
            s->tls->async_write_some(b, std::move(handler));
          } else {
            s->lower.async_write_some(b, std::move(handler));
          }
        },
        token, state_.get(), buffers);
  }

  // The WebSocket layer's closing step: TLS's close_notify (and the peer's answer), then
  // the socket shut down and closed; in the clear the lower layer's own teardown. An
  // error of the close_notify is not the caller's concern: the socket is closed either way.
  template <class Token>
  auto async_close(boost::beast::role_type role, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code)>(
        [role](auto handler, State* s) {
          if (!s->tls) {
            using boost::beast::websocket::async_teardown;
            async_teardown(role, s->lower, std::move(handler));
            return;
          }
          s->tls->next_layer().async_shutdown([s, h = std::move(handler)](error_code ec) mutable {
            error_code ignored;
            LoopSocket& socket = s->socket();
            socket.shutdown(LoopSocket::shutdown_both, ignored);
            socket.close(ignored);
            // The peer closing the TCP stream instead of answering is the usual end.
            if (ec == boost::asio::error::eof || ec == boost::asio::ssl::error::stream_truncated) ec = {};
            std::move(h)(ec);
          });
        },
        token, state_.get());
  }

  void close(error_code& ec) { socket().close(ec); }

 private:
  // The flat stream gathers a write's buffers into one TLS record.
  using Flat = boost::beast::flat_stream<TlsLayer>;
  struct State {
    explicit State(LoopSocket s) : lower(std::move(s)) {}
    LoopSocket& socket() noexcept {
      if constexpr (std::is_same_v<Lower, LoopSocket>) {
        return lower;
      } else {
        return lower.socket();
      }
    }
    Lower lower;
    std::shared_ptr<TlsContext> context;
    std::optional<Flat> tls;
  };
  std::unique_ptr<State> state_;
};

using Stream = BasicStream<LoopSocket>;
using TimedStream = BasicStream<boost::beast::basic_stream<boost::asio::ip::tcp, LoopExecutor>>;

// The WebSocket layer's closing step (found by argument-dependent lookup).
template <class Lower, class Handler>
void async_teardown(boost::beast::role_type role, BasicStream<Lower>& stream, Handler&& handler) {
  stream.async_close(role, std::forward<Handler>(handler));
}

// The blocking close: the socket is closed without TLS's close_notify.
template <class Lower>
void teardown(boost::beast::role_type role, BasicStream<Lower>& stream, boost::system::error_code& ec) {
  boost::beast::websocket::teardown(role, stream.socket(), ec);
}

}  // namespace radu::net
