#pragma once
// An address or a CIDR range of addresses ("10.0.0.0/8", "2001:db8::/32", "127.0.0.1"),
// and a list of them: the peers whose headers a server believes (server.trusted_proxies).
//
//   auto ranges = AddressRanges::parse({"10.0.0.0/8", "::1"});  // or the first bad entry
//   if (ranges->contains(peer.address())) ...
//
// An IPv4 address met as an IPv4-mapped IPv6 address ("::ffff:10.1.2.3", as a dual-stack
// socket reports it) is matched as the IPv4 address. Plain values; thread-safe to read.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace radu::utils {

struct AddressRange {
  boost::asio::ip::address base;  // the prefix's bits, the rest zero
  unsigned prefix = 0;            // bits that must match (32 or 128 for one address)

  // An address, or an address "/" a prefix length within its family's bits.
  static std::expected<AddressRange, std::string> parse(std::string_view text);
  [[nodiscard]] bool contains(const boost::asio::ip::address& address) const noexcept;
};

// An IPv4-mapped IPv6 address as its IPv4 address; any other unchanged.
[[nodiscard]] boost::asio::ip::address unmapped(const boost::asio::ip::address& address) noexcept;

class AddressRanges {
 public:
  AddressRanges() = default;
  // Every entry, or the text naming the first that is not an address or a range.
  static std::expected<AddressRanges, std::string> parse(const std::vector<std::string>& entries);
  [[nodiscard]] bool contains(const boost::asio::ip::address& address) const noexcept;
  [[nodiscard]] bool empty() const noexcept { return ranges_.empty(); }

 private:
  std::vector<AddressRange> ranges_;
};

}  // namespace radu::utils
