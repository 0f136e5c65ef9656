#pragma once
// The client's address behind a trusted proxy: the PROXY protocol header (versions 1 and
// 2, as HAProxy's `send-proxy` and `send-proxy-v2` write it) before the first byte of a
// connection, and the X-Forwarded-For header of an HTTP request or WebSocket upgrade.
// Both are believed only from a peer in `server.trusted_proxies`; from any other peer
// the caller does not look at them.
//
//   if (trusted.contains(peer.address())) {
//     auto told = co_await read_proxy_header(socket, 10s);   // consumes the header only
//     if (!told) refuse(told.error());
//     if (*told) client = **told;
//   }
//   if (trusted.contains(client.address()))
//     if (auto a = forwarded_client(xff, trusted)) client = tcp::endpoint(*a, 0);
//
// A trusted peer may send no PROXY header: the connection's first bytes are then left
// unread for the HTTP or TLS layer. A header that starts as one and is malformed fails.
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "interfaces/net/connection_loops.hpp"
#include "shared/utils/address_range.hpp"

namespace radu::net {

// What the first bytes of a connection are.
struct ProxyParse {
  enum class Kind {
    absent,      // no PROXY header: the bytes are the protocol's own
    incomplete,  // could still become one: more bytes are needed
    invalid,     // a PROXY header that cannot be read (`error`)
    header,      // a whole header of `length` bytes
  } kind = Kind::absent;
  std::size_t length = 0;
  // The client's address and port; none for a header that names none (v1 UNKNOWN, v2
  // LOCAL or a family other than TCP over IPv4 or IPv6): the peer is the client then.
  std::optional<boost::asio::ip::tcp::endpoint> source;
  std::string error;
};

[[nodiscard]] ProxyParse parse_proxy_header(std::string_view bytes);

// Waits for the connection's first bytes and consumes a PROXY header if they start one;
// the client it names, none (no header, or one that names no client), or why the
// connection is to be dropped (a malformed header, the peer gone, `timeout` passed).
boost::asio::awaitable<std::expected<std::optional<boost::asio::ip::tcp::endpoint>, std::string>> read_proxy_header(
    LoopSocket& socket, std::chrono::steady_clock::duration timeout);

// The right-most address of an X-Forwarded-For value (its fields joined with commas) that
// is not itself a trusted proxy; the left-most when every one is trusted; none when the
// value is empty or an entry on the way is not an address (the header is then not used).
[[nodiscard]] std::optional<boost::asio::ip::address> forwarded_client(std::string_view value,
                                                                       const utils::AddressRanges& trusted);

}  // namespace radu::net
