#pragma once
// CorkedSocket: the byte stream under a notification client's WebSocket. Reads go
// straight to the TCP socket. Writes are gathered: what the WebSocket layer writes (the
// handshake answer, pongs, its close frame) and the text frames the stream appends
// itself go into one buffer, and one socket write at a time takes everything buffered
// so far. A batch of events thus leaves in one system call instead of one per message.
//
//   websocket::stream<CorkedSocket> ws(std::move(socket));
//   ws.next_layer().append_text(text);           // one whole message per call
//   auto ec = co_await ws.next_layer().flush();  // everything appended is written
//
// Behaviour:
// - async_write_some takes every byte it is given and completes (posted) with their
//   count; the socket write starts at once unless one is in flight, which it then
//   follows. After a socket write failed, every later write and flush ends with that
//   error and nothing more is buffered.
// - append_text adds one unmasked, unfragmented text frame (a server's frame, no
//   compression) and starts the socket write the same way. Appending is only allowed
//   while the WebSocket is open (`is_open()`), so no frame follows a close frame.
// - flush completes when nothing is buffered and no socket write is in flight, or with
//   the first write error. A peer that reads nothing keeps it waiting: the caller
//   bounds that by closing the socket.
// - Closing (the WebSocket layer's teardown) first writes what is buffered, then shuts
//   the socket down as for a plain TCP socket. Destroying the stream closes the socket.
// - The backlog bound (`limit_backlog`): while bytes are waiting (buffered or in the
//   write in flight), a write or frame that would take them past the bound is refused:
//   the stream fails with `no_buffer_space`, drops what it holds, closes the socket and
//   calls the overflow callback once. A write or frame alone may be larger: it is taken
//   when nothing waits. A peer that reads nothing thus costs at most the bound (and one
//   message), whatever the WebSocket layer answers on its own (pongs) or the stream
//   appends.
//
// Thread safety: every member runs on the socket's executor (the client's strand).
// Ownership: the socket and both buffers live in a state shared with the write in
// flight, so a write that completes after the stream is gone touches nothing freed.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/append.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>

namespace radu::ws {

// `Socket`: a TCP socket, or a stream over one (net::TimedStream, in the clear or TLS)
// that has `close(error_code&)` and a WebSocket teardown of its own.
template <class Socket>
class BasicCorkedSocket {
 public:
  using socket_type = Socket;
  using executor_type = socket_type::executor_type;
  using next_layer_type = socket_type;
  using error_code = boost::system::error_code;

  explicit BasicCorkedSocket(socket_type socket) : state_(std::make_shared<State>(std::move(socket))) {}
  BasicCorkedSocket(BasicCorkedSocket&&) noexcept = default;
  BasicCorkedSocket& operator=(BasicCorkedSocket&&) = delete;
  BasicCorkedSocket(const BasicCorkedSocket&) = delete;
  BasicCorkedSocket& operator=(const BasicCorkedSocket&) = delete;
  ~BasicCorkedSocket() {
    if (!state_) return;
    error_code ignored;
    state_->socket.close(ignored);  // ends a write in flight, which then frees the state
  }

  executor_type get_executor() noexcept { return state_->socket.get_executor(); }
  socket_type& next_layer() noexcept { return state_->socket; }
  const socket_type& next_layer() const noexcept { return state_->socket; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return state_->socket.async_read_some(buffers, std::forward<Token>(token));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code, std::size_t)>(
        [](auto handler, std::shared_ptr<State> s, const ConstBuffers& b) {
          error_code ec = s->failed;
          std::size_t n = 0;
          if (!ec && !admit(s, boost::asio::buffer_size(b))) ec = s->failed;
          if (!ec) {
            n = boost::asio::buffer_size(b);
            const std::size_t at = s->pending.size();
            s->pending.resize(at + n);
            boost::asio::buffer_copy(boost::asio::buffer(s->pending.data() + at, n), b);
            start_write(s);
          }
          auto ex = s->socket.get_executor();
          boost::asio::post(ex, boost::asio::append(std::move(handler), ec, n));
        },
        token, state_, buffers);
  }

  // Appends one text frame holding the whole of `payload` and starts writing it.
  void append_text(std::string_view payload) {
    State& s = *state_;
    if (s.failed) return;
    if (!admit(state_, frame_size(payload.size()))) return;
    char header[10];
    std::size_t h = 0;
    header[h++] = static_cast<char>(0x81);  // FIN, text
    const std::uint64_t n = payload.size();
    if (n < 126) {
      header[h++] = static_cast<char>(n);
    } else if (n <= 0xFFFF) {
      header[h++] = 126;
      header[h++] = static_cast<char>(n >> 8);
      header[h++] = static_cast<char>(n & 0xFF);
    } else {
      header[h++] = 127;
      for (int shift = 56; shift >= 0; shift -= 8) header[h++] = static_cast<char>((n >> shift) & 0xFF);
    }
    s.pending.append(header, h);
    s.pending.append(payload);
    start_write(state_);
  }

  // Bytes appended and not yet handed to the socket, plus those of the write in flight.
  [[nodiscard]] std::size_t buffered() const noexcept { return state_->pending.size() + state_->sending.size(); }

  // Sets the backlog bound (see the file comment); `on_overflow` gets the number of bytes
  // the refused write would have left waiting. Unbounded until called.
  void limit_backlog(std::size_t bytes, std::function<void(std::size_t)> on_overflow) {
    state_->limit = bytes;
    state_->on_overflow = std::move(on_overflow);
  }
  // Whether a text frame of that payload would be taken now without passing the bound.
  [[nodiscard]] bool has_room_for(std::size_t payload) const noexcept {
    const std::size_t waiting = buffered();
    return waiting == 0 || frame_size(payload) <= state_->limit - std::min(waiting, state_->limit);
  }
  // Whether the stream failed because its backlog passed the bound.
  [[nodiscard]] bool overflowed() const noexcept { return state_->overflowed; }

  // The size of an unmasked text frame of that payload.
  [[nodiscard]] static constexpr std::size_t frame_size(std::size_t payload) noexcept {
    return payload + (payload < 126 ? 2 : payload <= 0xFFFF ? 4 : 10);
  }

  // Waits until everything appended so far is written; the first write error, if any.
  boost::asio::awaitable<error_code> flush() { return flush(state_); }

  // The teardown: writes what is buffered, then shuts the socket down the way a plain
  // TCP socket is (the state stays alive until it is done).
  boost::asio::awaitable<error_code> flush_and_shut_down(boost::beast::role_type role) {
    return flush_and_shut_down(state_, role);
  }

 private:
  struct State {
    explicit State(socket_type s)
        : socket(std::move(s)), idle(socket.get_executor(), std::chrono::steady_clock::time_point::max()) {}
    socket_type socket;
    std::string pending;  // not yet handed to the socket
    std::string sending;  // the bytes of the write in flight
    bool writing = false;
    error_code failed;
    boost::asio::steady_timer idle;  // never expires; cancelled whenever a write ends
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    std::function<void(std::size_t)> on_overflow;
    bool overflowed = false;
  };

  // Whether `n` more bytes may wait; otherwise the stream fails (see limit_backlog).
  static bool admit(const std::shared_ptr<State>& s, std::size_t n) {
    const std::size_t waiting = s->pending.size() + s->sending.size();
    if (waiting == 0 || (waiting <= s->limit && n <= s->limit - waiting)) return true;
    s->failed = boost::asio::error::no_buffer_space;
    s->overflowed = true;
    s->pending.clear();
    s->pending.shrink_to_fit();
    // The write in flight still reads `sending`: it ends aborted and clears it then.
    error_code ignored;
    s->socket.close(ignored);
    s->idle.cancel();
    if (auto told = std::move(s->on_overflow)) told(waiting + n);
    return false;
  }

  static void start_write(const std::shared_ptr<State>& s) {
    if (s->writing || s->failed || s->pending.empty()) return;
    s->writing = true;
    s->sending.clear();
    std::swap(s->sending, s->pending);
    boost::asio::async_write(s->socket, boost::asio::buffer(s->sending), [s](error_code ec, std::size_t) {
      s->writing = false;
      s->sending.clear();
      if (ec) {
        s->failed = ec;
        s->pending.clear();
        s->pending.shrink_to_fit();
      }
      s->idle.cancel();
      start_write(s);
    });
  }

  static boost::asio::awaitable<error_code> flush(std::shared_ptr<State> s) {
    while (!s->failed && (s->writing || !s->pending.empty())) {
      start_write(s);
      (void)co_await s->idle.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
    co_return s->failed;
  }

  static boost::asio::awaitable<error_code> flush_and_shut_down(std::shared_ptr<State> s,
                                                                boost::beast::role_type role) {
    (void)co_await flush(s);
    constexpr auto token = boost::asio::as_tuple(boost::asio::use_awaitable);
    auto initiate = [&s, role](auto handler) {
      using boost::beast::websocket::async_teardown;
      async_teardown(role, s->socket, std::move(handler));
    };
    auto [ec] = co_await boost::asio::async_initiate<decltype(token), void(error_code)>(initiate, token);
    co_return ec;
  }

  std::shared_ptr<State> state_;
};

// The WebSocket layer's close of a corked socket (found by argument-dependent lookup).
template <class Socket, class Handler>
void async_teardown(boost::beast::role_type role, BasicCorkedSocket<Socket>& stream, Handler&& handler) {
  auto ex = stream.get_executor();
  auto handler_ex = boost::asio::get_associated_executor(handler, ex);
  boost::asio::co_spawn(
      ex, stream.flush_and_shut_down(role),
      boost::asio::bind_executor(
          handler_ex, [h = std::forward<Handler>(handler)](std::exception_ptr, boost::system::error_code ec) mutable {
            std::move(h)(ec);
          }));
}

// The blocking close: what is still buffered is dropped.
template <class Socket>
void teardown(boost::beast::role_type role, BasicCorkedSocket<Socket>& stream, boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer(), ec);
}

using CorkedSocket = BasicCorkedSocket<boost::asio::ip::tcp::socket>;

}  // namespace radu::ws
