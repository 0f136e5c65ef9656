/*
 * Turns an address text into a listening acceptor: split, resolve, then try the resolved endpoints
 * one after another. Failures come back as a BindError text, from the split, the resolver or the
 * last bind attempt. The resolver step suspends the coroutine, while the socket calls of an
 * attempt run straight through.
 */
#include "interfaces/net/bind.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace radu::net {

namespace asio = boost::asio;
using asio::ip::tcp;

std::optional<HostPort> split_host_port(std::string_view address) {
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view host = address.substr(0, colon);
  // The size check keeps a lone "[" from counting as both brackets. "[::1]:80" gives host "::1"
  // and port "80"; "::1:80" gives the same pair.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return HostPort{std::string(host), std::string(address.substr(colon + 1))};
}

namespace {

// Each step runs only while ec is clear, so the error returned is that of the first failing step.
// A failed acceptor closes its socket on return, and the next endpoint starts with a fresh one.
std::expected<tcp::acceptor, boost::system::error_code> try_bind(asio::any_io_executor executor,
                                                                 const tcp::endpoint& endpoint) {
  tcp::acceptor acceptor(executor);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(ec);
  return acceptor;
}

}  // namespace

asio::awaitable<std::expected<tcp::acceptor, BindError>> bind_listener(asio::any_io_executor executor,
                                                                       std::string_view address) {
  auto parts = split_host_port(address);
  if (!parts) {
    co_return std::unexpected(BindError{"invalid socket address syntax"});
  }
  tcp::resolver resolver(executor);
  auto [ec, results] =
      co_await resolver.async_resolve(parts->host, parts->port, tcp::resolver::passive | tcp::resolver::numeric_service,
                                      asio::as_tuple(asio::use_awaitable));
  if (ec) {
    co_return std::unexpected(BindError{ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again
                                            ? std::string(kNoAddressText)
                                            : ec.message()});
  }
  if (results.empty()) {
    co_return std::unexpected(BindError{std::string(kNoAddressText)});
  }
  // Holds the latest failure only; the empty check above guarantees that the loop sets it before
  // it is reported.
  boost::system::error_code last;
  for (const auto& entry : results) {
    auto bound = try_bind(executor, entry.endpoint());
    if (bound) co_return std::move(*bound);
    last = bound.error();
  }
  co_return std::unexpected(BindError{last.message()});
}

}  // namespace radu::net
