#pragma once
// The source a sign-in is counted by: an IPv4 address as it is (an IPv4-mapped IPv6
// address as that IPv4 address), an IPv6 address by its /64 ("2001:db8:1:2::/64"), since
// one holder of a /64 can take any of its addresses.
//
//   sign_in_source(make_address("2001:db8::5")) -> "2001:db8::/64"
//
// Pure function; any thread.

#include <string>

#include <boost/asio/ip/address.hpp>

namespace radu::http {

[[nodiscard]] std::string sign_in_source(const boost::asio::ip::address& address);

}  // namespace radu::http
