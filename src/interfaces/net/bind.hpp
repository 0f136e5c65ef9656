#pragma once
// Binding TCP listeners from "host:port" address texts.
//
// The text is split at its last ':'; brackets around an IPv6 host are removed. The host
// is resolved and every resolved address is tried in order; the first that binds wins.
// Listeners set SO_REUSEADDR so a restart shortly after a stop can bind the same port.
// Thread safety: free functions; the acceptor returned belongs to the caller.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace radu::net {

// Error text when a host resolves to no address at all.
inline constexpr std::string_view kNoAddressText = "could not resolve to any address";

struct HostPort {
  std::string host;
  std::string port;
};

// Splits "host:port" at the last ':' and strips one pair of brackets around the host.
// nullopt when the text holds no ':'.
std::optional<HostPort> split_host_port(std::string_view address);

struct BindError {
  std::string text;
};

// Resolves and binds a listening acceptor on `address`, ready for async_accept.
boost::asio::awaitable<std::expected<boost::asio::ip::tcp::acceptor, BindError>> bind_listener(
    boost::asio::any_io_executor executor, std::string_view address);

}  // namespace radu::net
