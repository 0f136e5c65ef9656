#pragma once
// StationSocket: the byte stream under a charge point's WebSocket, over the connection's
// net::Stream (in the clear or over TLS). It saves system calls on both sides of a busy
// connection and costs an idle one a few dozen bytes.
//
//   websocket::stream<StationSocket> ws(std::move(stream));
//   ws.next_layer().in_hand();   // bytes of the following frames already read
//   ws.next_layer().flush();     // the gathered replies leave now
//
// The stream starts at a frame's first byte (the upgrade request was read before the
// WebSocket was made; the handshake's answer is the first write).
//
// Reads. A read of the stream takes all that the WebSocket layer's read buffer has room
// for (what the socket holds, up to that room), and the WebSocket layer is handed one
// frame at a time: the bytes past the end of the frame in progress are kept here ("in
// hand", freed once handed over) and the next reads hand them over without a system call.
// So the WebSocket layer's buffer never holds more than the frame it is reading, and
// `in_hand()` tells the connection whether its next message has (at least partly) come.
//
// Writes. While bytes are in hand the reader is working through messages that came
// together, and their replies are gathered: they leave in one socket write when the reader
// next goes to the stream for more, when `flush()` is called (a handler that waits, the
// closing handshake), or when kGatherLimit bytes are gathered. Otherwise a write leaves at
// once. One socket write is in flight at a time. A write is reported done once its bytes
// are in the socket write in flight or gathered; one that has to queue behind the write in
// flight is reported done only when that write has ended, so a peer that reads nothing
// holds the writer back as a socket does (and the outbound queue's limit applies).
// After a socket write failed, every later write ends with that error.
//
// Closing (the WebSocket layer's teardown) waits until the bytes written before are out,
// then closes the stream as the stream itself does (TLS's close_notify, the socket shut).
//
// Thread safety: every member runs on the stream's executor (the connection's loop).
// Ownership: the stream, what is in hand and what is being written live in a state shared
// with the operations in flight, so one that ends after the socket object is gone touches
// nothing freed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associator.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>

#include "interfaces/net/stream.hpp"

namespace radu::ws {

// Follows the frames of a client's byte stream (header, extended length, mask key,
// payload) far enough to find where each one ends. Any header is followed as it reads;
// whether a frame is valid is the WebSocket layer's concern.
class FrameCutter {
 public:
  // Of the `n` bytes at `p`, which follow every byte taken so far, takes those that
  // belong to the frame in progress, up to its end: their count. `ended` tells whether the
  // frame ended there (the next byte starts a new frame).
  std::size_t take(const unsigned char* p, std::size_t n, bool& ended) noexcept {
    ended = false;
    std::size_t used = 0;
    while (used < n) {
      if (!in_payload_) {
        head_[have_++] = p[used++];
        if (have_ == 2) {
          const unsigned len7 = head_[1] & 0x7Fu;
          const unsigned extended = len7 == 126 ? 2 : (len7 == 127 ? 8 : 0);
          const unsigned mask_key = (head_[1] & 0x80u) != 0 ? 4 : 0;
          need_ = static_cast<std::uint8_t>(2 + extended + mask_key);
        }
        if (have_ < 2 || have_ < need_) continue;
        left_ = payload_length();
        in_payload_ = true;
        // A data frame (text, binary or continuation: opcodes below 8), final or not.
        data_ = (head_[0] & 0x08u) == 0;
        final_ = (head_[0] & 0x80u) != 0;
      } else {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left_, n - used));
        used += k;
        left_ -= k;
      }
      if (left_ == 0) {
        have_ = 0;
        need_ = 2;
        in_payload_ = false;
        if (data_) message_ended_ = final_;
        ended = true;
        return used;
      }
    }
    return used;
  }

  // Whether every byte taken so far ends a frame, and the last data frame among them was
  // its message's last.
  [[nodiscard]] bool message_taken() const noexcept { return have_ == 0 && !in_payload_ && message_ended_; }

 private:
  std::uint64_t payload_length() const noexcept {
    const unsigned len7 = head_[1] & 0x7Fu;
    if (len7 < 126) return len7;
    const int bytes = len7 == 126 ? 2 : 8;
    std::uint64_t n = 0;
    for (int i = 0; i < bytes; ++i) n = (n << 8) | head_[2 + i];
    return n;
  }

  std::uint64_t left_ = 0;  // payload bytes of the frame still to come (its header read)
  unsigned char head_[14] = {};
  std::uint8_t have_ = 0;
  std::uint8_t need_ = 2;
  bool in_payload_ = false;
  bool data_ = false;
  bool final_ = false;
  bool message_ended_ = false;
};

// A read's handler with a step of its own before it: `then(ec, n)` gives the count the
// handler gets. The handler's executor, allocator and cancellation slot stay its own.
template <class Handler, class Then>
struct ReadThen {
  Then then;
  Handler handler;
  void operator()(boost::system::error_code ec, std::size_t n) {
    n = then(ec, n);
    std::move(handler)(ec, n);
  }
};

class StationSocket {
 public:
  using next_layer_type = net::Stream;
  using executor_type = net::Stream::executor_type;
  using error_code = boost::system::error_code;

  // Replies gathered beyond this leave without waiting for the end of the batch.
  static constexpr std::size_t kGatherLimit = 64 * 1024;

  explicit StationSocket(net::Stream stream) : state_(std::make_shared<State>(std::move(stream))) {}
  StationSocket(StationSocket&&) noexcept = default;
  StationSocket& operator=(StationSocket&&) = delete;
  StationSocket(const StationSocket&) = delete;
  StationSocket& operator=(const StationSocket&) = delete;
  ~StationSocket() {
    if (!state_) return;
    state_->gone = true;
    error_code ignored;
    state_->lower.close(ignored);  // ends what is in flight, which then frees the state
  }

  executor_type get_executor() noexcept { return state_->lower.get_executor(); }
  net::Stream& next_layer() noexcept { return state_->lower; }
  const net::Stream& next_layer() const noexcept { return state_->lower; }
  net::LoopSocket& socket() noexcept { return state_->lower.socket(); }

  // Bytes read from the stream and not yet handed to the WebSocket layer.
  [[nodiscard]] std::size_t in_hand() const noexcept { return state_->held ? state_->held->left() : 0; }
  // Whether the WebSocket layer has been handed the message it is reading to its end: what
  // it has not yet given the reader is in its own read buffer.
  [[nodiscard]] bool message_handed_over() const noexcept { return state_->cutter.message_taken(); }
  // Whether written bytes wait for the end of the batch (or behind the write in flight).
  [[nodiscard]] bool holds_writes() const noexcept { return state_->out && !state_->out->pending.empty(); }
  // Bytes written and not yet out: those gathered or waiting, and the socket write's in flight.
  [[nodiscard]] std::size_t buffered() const noexcept {
    return state_->out ? state_->out->pending.size() + state_->out->sending.size() : 0;
  }
  // Socket writes started so far.
  [[nodiscard]] std::uint64_t socket_writes() const noexcept { return state_->socket_writes; }

  // The gathered bytes leave now; later writes leave at once until bytes are in hand again.
  void flush() { flush(state_); }
  // From now on no write is gathered (the connection is closing); what was gathered leaves.
  void stop_gathering() {
    state_->no_gather = true;
    flush(state_);
  }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code, std::size_t)>(
        [](auto handler, std::shared_ptr<State> s, const MutableBuffers& b) {
          if (s->held) {
            const std::size_t n = hand_over(*s, b);
            auto ex = s->lower.get_executor();
            boost::asio::post(ex, boost::asio::append(std::move(handler), error_code{}, n));
            return;
          }
          // Nothing in hand: the reader waits for the peer, so what it wrote leaves first.
          flush(s);
          auto& lower = s->lower;
          auto then = [s, b](error_code, std::size_t n) { return n > 0 && !s->gone ? keep_past_frame(*s, b, n) : n; };
          lower.async_read_some(
              b, ReadThen<std::decay_t<decltype(handler)>, decltype(then)>{std::move(then), std::move(handler)});
        },
        token, state_, buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code, std::size_t)>(
        [](auto handler, std::shared_ptr<State> s, const ConstBuffers& b) {
          auto ex = s->lower.get_executor();
          if (s->failed) {
            boost::asio::post(ex, boost::asio::append(std::move(handler), s->failed, std::size_t{0}));
            return;
          }
          const std::size_t n = boost::asio::buffer_size(b);
          Out& out = s->output();
          const std::size_t at = out.pending.size();
          out.pending.resize(at + n);
          boost::asio::buffer_copy(boost::asio::buffer(out.pending.data() + at, n), b);
          const bool gathering = s->gathering && out.pending.size() < kGatherLimit;
          if (!gathering) start_write(s);
          if (gathering || out.pending.empty()) {
            boost::asio::post(ex, boost::asio::append(std::move(handler), error_code{}, n));
            return;
          }
          // Behind the write in flight: done once that write has ended.
          // (Swapped in: this Asio's move assignment of a type-erased handler wraps it again.)
          boost::asio::any_completion_handler<void(error_code, std::size_t)> waiting(std::move(handler));
          s->out->waiting.swap(waiting);
          s->out->waiting_bytes = n;
        },
        token, state_, buffers);
  }

  // The WebSocket layer's closing step: the bytes written before, then the stream's own close.
  template <class Handler>
  void async_close(boost::beast::role_type role, Handler&& handler) {
    auto s = state_;
    s->no_gather = true;
    flush(s);
    auto close = [s, role, h = std::forward<Handler>(handler)](error_code) mutable {
      using boost::beast::websocket::async_teardown;
      async_teardown(role, s->lower, std::move(h));
    };
    if (!s->out || (s->out->pending.empty() && !s->out->writing)) {
      close(error_code{});
      return;
    }
    boost::asio::any_completion_handler<void(error_code)> drained(std::move(close));
    s->out->drained.swap(drained);
  }

 private:
  // In hand: bytes read past the frame that was being read.
  struct Held {
    std::string bytes;
    std::size_t at = 0;
    std::size_t left() const noexcept { return bytes.size() - at; }
  };
  // What is being written, while anything is.
  struct Out {
    std::string pending;  // not yet handed to the socket
    std::string sending;  // the bytes of the socket write in flight
    bool writing = false;
    boost::asio::any_completion_handler<void(error_code, std::size_t)> waiting;
    std::size_t waiting_bytes = 0;
    boost::asio::any_completion_handler<void(error_code)> drained;
  };
  struct State {
    explicit State(net::Stream s) : lower(std::move(s)) {}
    Out& output() {
      if (!out) out = std::make_unique<Out>();
      return *out;
    }
    net::Stream lower;
    FrameCutter cutter;
    std::unique_ptr<Held> held;
    std::unique_ptr<Out> out;
    error_code failed;
    std::uint64_t socket_writes = 0;
    bool gathering = false;  // bytes are in hand: replies wait for the end of the batch
    bool no_gather = false;
    bool gone = false;  // the socket object has gone: a read's buffer is no longer ours
  };

  // Copies what is in hand into `b`, up to the end of the frame in progress.
  template <class Buffers>
  static std::size_t hand_over(State& s, const Buffers& b) {
    Held& held = *s.held;
    std::size_t n = 0;
    for (auto it = boost::asio::buffer_sequence_begin(b); it != boost::asio::buffer_sequence_end(b); ++it) {
      const boost::asio::mutable_buffer piece = *it;
      const std::size_t room = std::min(piece.size(), held.left());
      if (room == 0) break;
      const auto* from = reinterpret_cast<const unsigned char*>(held.bytes.data() + held.at);
      bool ended = false;
      const std::size_t k = s.cutter.take(from, room, ended);
      std::memcpy(piece.data(), from, k);
      held.at += k;
      n += k;
      if (ended || k < piece.size()) break;
    }
    if (held.left() == 0) s.held.reset();
    s.gathering = s.held && !s.no_gather;
    return n;
  }

  // Of the `n` bytes just read into `b`, keeps the frame in progress there and moves the
  // rest into hand: the count left in `b`.
  template <class Buffers>
  static std::size_t keep_past_frame(State& s, const Buffers& b, std::size_t n) {
    std::size_t seen = 0;
    std::size_t cut = n;
    bool ended = false;
    auto it = boost::asio::buffer_sequence_begin(b);
    for (; it != boost::asio::buffer_sequence_end(b) && seen < n; ++it) {
      const boost::asio::mutable_buffer piece = *it;
      const std::size_t len = std::min(piece.size(), n - seen);
      const std::size_t k = s.cutter.take(static_cast<const unsigned char*>(piece.data()), len, ended);
      seen += k;
      if (ended) {
        cut = seen;
        break;
      }
    }
    if (cut == n) return n;
    auto rest = std::make_unique<Held>();
    rest->bytes.reserve(n - cut);
    std::size_t at = 0;
    for (it = boost::asio::buffer_sequence_begin(b); it != boost::asio::buffer_sequence_end(b) && at < n; ++it) {
      const boost::asio::mutable_buffer piece = *it;
      const std::size_t len = std::min(piece.size(), n - at);
      const std::size_t from = cut > at ? std::min(cut - at, len) : 0;
      rest->bytes.append(static_cast<const char*>(piece.data()) + from, len - from);
      at += len;
    }
    s.held = std::move(rest);
    s.gathering = !s.no_gather;
    return cut;
  }

  static void flush(const std::shared_ptr<State>& s) {
    s->gathering = false;
    start_write(s);
  }

  static void start_write(const std::shared_ptr<State>& s) {
    Out* out = s->out.get();
    if (!out || out->writing || s->failed || out->pending.empty()) return;
    out->writing = true;
    out->sending = std::move(out->pending);
    out->pending = std::string();
    ++s->socket_writes;
    boost::asio::async_write(s->lower, boost::asio::buffer(out->sending), [s](error_code ec, std::size_t) {
      Out& o = *s->out;
      o.writing = false;
      o.sending = std::string();
      if (ec && !s->failed) {
        s->failed = ec;
        o.pending = std::string();
      }
      if (!s->gathering || o.waiting) start_write(s);
      auto ex = s->lower.get_executor();
      // (A type-erased handler goes into the posted function by its move constructor.)
      if (o.waiting) {
        const std::size_t n = s->failed ? 0 : o.waiting_bytes;
        boost::asio::post(ex, [h = std::move(o.waiting), ec = s->failed, n]() mutable { std::move(h)(ec, n); });
      }
      if (o.drained && (s->failed || (!o.writing && o.pending.empty()))) {
        boost::asio::post(ex, [h = std::move(o.drained), ec = s->failed]() mutable { std::move(h)(ec); });
      }
      // Nothing more to write: what the writing held goes.
      if (!o.writing && o.pending.empty() && !o.waiting && !o.drained) s->out.reset();
    });
  }

  std::shared_ptr<State> state_;
};

// The WebSocket layer's close of a station socket (found by argument-dependent lookup).
template <class Handler>
void async_teardown(boost::beast::role_type role, StationSocket& stream, Handler&& handler) {
  stream.async_close(role, std::forward<Handler>(handler));
}

// The blocking close: what is still to be written is dropped.
inline void teardown(boost::beast::role_type role, StationSocket& stream, boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.socket(), ec);
}

}  // namespace radu::ws

// A read's own step keeps the handler's executor, allocator and cancellation slot.
template <template <class, class> class Associator, class Handler, class Then, class DefaultCandidate>
struct boost::asio::associator<Associator, radu::ws::ReadThen<Handler, Then>, DefaultCandidate>
    : Associator<Handler, DefaultCandidate> {
  static typename Associator<Handler, DefaultCandidate>::type get(const radu::ws::ReadThen<Handler, Then>& h) noexcept {
    return Associator<Handler, DefaultCandidate>::get(h.handler);
  }
  static auto get(const radu::ws::ReadThen<Handler, Then>& h, const DefaultCandidate& c) noexcept
      -> decltype(Associator<Handler, DefaultCandidate>::get(h.handler, c)) {
    return Associator<Handler, DefaultCandidate>::get(h.handler, c);
  }
};
