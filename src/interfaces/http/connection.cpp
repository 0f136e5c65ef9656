#include "interfaces/http/connection.hpp"

#include "interfaces/http/browser_headers.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

#include "interfaces/net/client_address.hpp"
#include "shared/log/log.hpp"
#include "shared/metrics/metrics.hpp"

namespace radu::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace {

constexpr std::string_view kConnectionLogTarget = "kovalta_radu::interfaces::http::server";

// What is read and dropped after an answer to a request whose body was too large.
constexpr std::size_t kDrainLimit = 8 * 1024 * 1024;
constexpr std::chrono::seconds kDrainTime{5};
// What the first read of a request asks for at most (the head's parser reads the rest).
constexpr std::size_t kFirstReadSize = 16 * 1024;

// Whether a request names a Transfer-Encoding whose last coding is not chunked, so that
// the end of its body cannot be known.
bool unframed_body(const beast::http::request_parser<beast::http::string_body>& parser) {
  return parser.get().find(beast::http::field::transfer_encoding) != parser.get().end() && !parser.chunked();
}

}  // namespace

void Connection::release() {
  std::lock_guard lock(state_->mutex);
  if (!registered_) return;
  state_->connections.erase(place_);
  if (address_) {
    auto it = state_->per_address.find(*address_);
    if (it != state_->per_address.end() && --it->second == 0) state_->per_address.erase(it);
  }
  registered_ = false;
}

bool Connection::claim_address(const asio::ip::address& address, std::size_t share) {
  std::lock_guard lock(state_->mutex);
  if (!registered_ || address_) return true;
  auto& held = state_->per_address[address];
  if (held >= share) {
    if (held == 0) state_->per_address.erase(address);
    return false;
  }
  ++held;
  address_ = address;
  return true;
}

asio::awaitable<bool> Connection::open(RequestContext& context) {
  if (context.peer && !limits_.trusted_proxies.empty() && limits_.trusted_proxies.contains(context.peer->address())) {
    auto told = co_await net::read_proxy_header(stream_.socket(), limits_.read_timeout);
    if (!told) {
      log::warn(kConnectionLogTarget, "Dropping connection from proxy " + context.peer->address().to_string() + ": " +
                                          told.error());
      co_return false;
    }
    if (*told) context.peer = **told;
    // The client's share of connections, as the accept counts a peer's.
    const std::size_t share = per_address_connection_cap(std::max<std::size_t>(limits_.max_connections, 1),
                                                         limits_.max_connections_per_address);
    if (!claim_address(utils::unmapped(context.peer->address()), share)) {
      metrics::counter(kAddressRefusedConnectionsMetric).Increment();
      stream_.next_layer().expires_after(limits_.read_timeout);
      co_await asio::async_write(stream_.socket(), asio::buffer(kAddressCapAnswer.data(), kAddressCapAnswer.size()),
                                 kTuple);
      co_return false;
    }
  }
  if (!stream_.is_tls()) co_return true;
  stream_.next_layer().expires_after(limits_.read_timeout);
  auto [ec] = co_await stream_.async_handshake(kTuple);
  if (ec) {
    log::debug(kConnectionLogTarget, "TLS handshake failed: " + ec.message());
    co_return false;
  }
  co_return true;
}

void Connection::stop_if_idle() {
  asio::dispatch(executor_, [self = shared_from_this()] {
    if (self->idle_) {
      beast::error_code ignored;
      self->stream_.socket().cancel(ignored);
    }
  });
}

asio::awaitable<void> Connection::run() {
  boost::system::error_code ec;
  RequestContext context;
  auto peer = stream_.socket().remote_endpoint(ec);
  if (!ec) context.peer = peer;
  if (!co_await open(context)) {
    release();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.next_layer().close();
    co_return;
  }
  // The client the connection tells (the peer or its PROXY header's); a request's
  // X-Forwarded-For from a trusted proxy may name another.
  const auto client = context.peer;
  beast::flat_buffer buffer;
  for (;;) {
    *span_ = {};
    if (state_->stopping.load(std::memory_order_acquire) && buffer.size() == 0) break;
    beast::http::request_parser<beast::http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits_.header_limit));
    // The length of a body is judged after its header (a limit set on the parser would
    // fail the header read itself); the limit then bounds a chunked body.
    parser.body_limit(boost::none);
    // Waiting for the next request is bounded by the idle time; its head, from its first
    // byte on, by the read time, however slowly it comes. A head not yet complete when the
    // stop comes is closed like an idle connection.
    idle_ = buffer.size() == 0;
    if (idle_) {
      stream_.next_layer().expires_after(limits_.idle_timeout);
      auto [first_ec, first_n] = co_await stream_.async_read_some(buffer.prepare(kFirstReadSize), kTuple);
      if (first_ec) break;  // closed, timed out or cancelled at stop
      buffer.commit(first_n);
    }
    stream_.next_layer().expires_after(limits_.read_timeout);
    auto [head_ec, head_n] = co_await beast::http::async_read_header(stream_, buffer, parser, kTuple);
    idle_ = false;
    if (head_ec == beast::http::error::header_limit) {
      co_await write_plain(beast::http::status::request_header_fields_too_large, false);
      break;
    }
    // A body whose length the header does not tell (a Transfer-Encoding that does not
    // end in chunked, or chunked named twice) cannot be told apart from the next
    // request: answered 400, and the connection closes after it.
    if (head_ec == beast::http::error::bad_transfer_encoding || (!head_ec && unframed_body(parser))) {
      co_await write_plain(beast::http::status::bad_request, false);
      co_await drain_unread();
      break;
    }
    if (head_ec) break;  // closed, timed out, cancelled at stop or malformed
    // A body over the limit is not read: the request is answered without it (the
    // answer says why) and the connection closes, as its rest was never consumed.
    context.body_too_large = false;
    const auto length = parser.content_length();
    if (length && *length > limits_.body_limit) {
      context.body_too_large = true;
    } else if (!parser.is_done()) {
      parser.body_limit(limits_.body_limit);
      stream_.next_layer().expires_after(limits_.read_timeout);
      auto [body_ec, body_n] = co_await beast::http::async_read(stream_, buffer, parser, kTuple);
      if (body_ec == beast::http::error::body_limit) {
        context.body_too_large = true;
      } else if (body_ec) {
        break;
      }
    }
    Request request = parser.release();
    if (context.body_too_large) request.body().clear();
    context.peer = client;
    if (client && !limits_.trusted_proxies.empty() && limits_.trusted_proxies.contains(client->address())) {
      std::string forwarded;
      const auto fields = request.equal_range("X-Forwarded-For");
      for (auto field = fields.first; field != fields.second; ++field) {
        if (!forwarded.empty()) forwarded += ',';
        forwarded += std::string_view(field->value());
      }
      if (auto address = net::forwarded_client(forwarded, limits_.trusted_proxies)) {
        context.peer = tcp::endpoint(*address, 0);
      }
    }
    const bool keep_alive = request.keep_alive() && !context.body_too_large;
    const unsigned version = request.version();
    const bool head = request.method() == beast::http::verb::head;
    stream_.next_layer().expires_never();
    slot_.upgrade.reset();
    stream_slot_.body.reset();
    context.upgrade = version == 11 && !context.body_too_large ? &slot_ : nullptr;
    context.stream = &stream_slot_;
    context.span = span_.get();
    Response response = co_await handler_(std::move(request), context);
    const bool switched = response.result() == beast::http::status::switching_protocols;
    if (slot_.upgrade && (switched || slot_.upgrade->streams_answer) && !head) {
      // The switched connection runs outside the request that switched it.
      *span_ = {};
      co_await run_upgraded(std::move(*slot_.upgrade), std::move(response));
      co_return;
    }
    slot_.upgrade.reset();
    std::optional<StreamedBody> pieces = std::move(stream_slot_.body);
    stream_slot_.body.reset();
    const bool stopping = state_->stopping.load(std::memory_order_acquire);
    response.version(version);
    response.keep_alive(keep_alive && !stopping);
    if (pieces && !head && version == 11) {
      const bool written = co_await write_in_pieces(response, *pieces);
      if (!written || !response.keep_alive()) break;
      continue;
    }
    if (pieces && !head) {
      // No chunks in HTTP/1.0: the pieces are gathered into the one body.
      std::string piece;
      for (bool more = true; more;) {
        piece.clear();
        more = pieces->next(piece);
        response.body() += piece;
      }
    }
    response.prepare_payload();
    if (head) {
      // The answer to HEAD keeps the length of the body it would have had.
      response.body().clear();
    }
    stream_.next_layer().expires_after(limits_.read_timeout);
    auto [write_ec, written] = co_await beast::http::async_write(stream_, response, kTuple);
    if (!write_ec && context.body_too_large) co_await drain_unread();
    if (write_ec || !response.keep_alive()) break;
  }
  release();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.next_layer().close();
}

// Writes the head of `response` (chunked) and then each piece of `pieces` as one chunk;
// false when a write failed.
asio::awaitable<bool> Connection::write_in_pieces(Response& response, StreamedBody& pieces) {
  response.chunked(true);
  beast::http::response_serializer<beast::http::string_body> head(response);
  stream_.next_layer().expires_after(limits_.read_timeout);
  auto [head_ec, head_n] = co_await beast::http::async_write_header(stream_, head, kTuple);
  if (head_ec) co_return false;
  std::string piece;
  for (bool more = true; more;) {
    piece.clear();
    more = pieces.next(piece);
    if (piece.empty()) continue;
    stream_.next_layer().expires_after(limits_.read_timeout);
    auto [ec, n] = co_await asio::async_write(stream_, beast::http::make_chunk(asio::buffer(piece)), kTuple);
    if (ec) co_return false;
  }
  stream_.next_layer().expires_after(limits_.read_timeout);
  auto [last_ec, last_n] = co_await asio::async_write(stream_, beast::http::make_chunk_last(), kTuple);
  co_return !last_ec;
}

// Hands the socket to the upgrade's run. Its stop is registered under the state's
// mutex, so either the stop watcher takes it or this sees the stop and calls it itself.
asio::awaitable<void> Connection::run_upgraded(Upgrade upgrade, Response answer) {
  bool stopping;
  {
    std::lock_guard lock(state_->mutex);
    stopping = state_->stopping;
    if (!stopping) upgrade_stop_ = upgrade.stop;
  }
  if (stopping && upgrade.stop) upgrade.stop();
  co_await upgrade.run(std::move(stream_), std::move(answer));
  {
    std::lock_guard lock(state_->mutex);
    upgrade_stop_ = {};
  }
  release();
}

// After answering a request whose body was not read: stops sending and reads the rest
// of what the peer sends (at most kDrainLimit bytes, for at most kDrainTime), so that
// closing with unread data does not reset the connection before the peer has read the
// answer.
asio::awaitable<void> Connection::drain_unread() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  std::array<char, 16 * 1024> scratch{};
  std::size_t drained = 0;
  stream_.next_layer().expires_after(kDrainTime);
  while (drained < kDrainLimit) {
    auto [ec, n] = co_await stream_.async_read_some(asio::buffer(scratch), kTuple);
    if (ec) break;
    drained += n;
  }
}

asio::awaitable<void> Connection::write_plain(beast::http::status status, bool keep_alive) {
  Response response{status, 11};
  add_browser_headers(response);
  response.keep_alive(keep_alive);
  response.prepare_payload();
  stream_.next_layer().expires_after(limits_.read_timeout);
  co_await beast::http::async_write(stream_, response, kTuple);
}

}  // namespace radu::http
