/*
 * Parses addresses and CIDR ranges and tests whether an address falls inside them. Both the stored
 * base and the tested address go through unmapped and then masked, so membership comes down to
 * comparing two equally normalized addresses.
 */
#include "shared/utils/address_range.hpp"

#include <array>
#include <charconv>

namespace radu::utils {

namespace ip = boost::asio::ip;

namespace {

// The address's bytes with every bit past `prefix` cleared.
template <std::size_t N>
std::array<unsigned char, N> masked_bytes(std::array<unsigned char, N> bytes, unsigned prefix) {
  for (std::size_t i = 0; i < N; ++i) {
    const unsigned first_bit = static_cast<unsigned>(i) * 8;
    if (prefix >= first_bit + 8) continue;
    const unsigned keep = prefix > first_bit ? prefix - first_bit : 0;
    bytes[i] = static_cast<unsigned char>(bytes[i] & static_cast<unsigned char>(0xFF00u >> keep));
  }
  return bytes;
}

ip::address masked(const ip::address& a, unsigned prefix) {
  if (a.is_v4()) return ip::address_v4(masked_bytes(a.to_v4().to_bytes(), prefix));
  // Rebuilding from bytes alone drops an IPv6 scope id, so it plays no part in the comparison.
  return ip::address_v6(masked_bytes(a.to_v6().to_bytes(), prefix));
}

}  // namespace

ip::address unmapped(const ip::address& address) noexcept {
  // is_v6 must be tested first, since to_v6 throws for an IPv4 address and this function is
  // noexcept.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  return address;
}

std::expected<AddressRange, std::string> AddressRange::parse(std::string_view text) {
  const auto bad = [&] { return std::unexpected("\"" + std::string(text) + "\" is not an address or a CIDR range"); };
  const auto slash = text.find('/');
  boost::system::error_code ec;
  const auto address = ip::make_address(std::string(text.substr(0, slash)), ec);
  if (ec) return bad();
  const ip::address base = unmapped(address);
  // Taken after unmapping, so the prefix of an IPv4-mapped entry is counted in 32 bits.
  const unsigned bits = base.is_v4() ? 32 : 128;
  unsigned prefix = bits;
  if (slash != std::string_view::npos) {
    const auto digits = text.substr(slash + 1);
    const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    // Rejects an empty length, signs, trailing characters as in "8x", overflow, and a prefix too
    // long for the family, such as /33 for IPv4.
    if (digits.empty() || err != std::errc{} || end != digits.data() + digits.size() || prefix > bits) return bad();
  }
  return AddressRange{masked(base, prefix), prefix};
}

bool AddressRange::contains(const ip::address& address) const noexcept {
  const ip::address a = unmapped(address);
  if (a.is_v4() != base.is_v4()) return false;
  return masked(a, prefix) == base;
}

std::expected<AddressRanges, std::string> AddressRanges::parse(const std::vector<std::string>& entries) {
  AddressRanges out;
  for (const auto& entry : entries) {
    auto range = AddressRange::parse(entry);
    // One bad entry discards the whole list, including ranges already read.
    if (!range) return std::unexpected(std::move(range).error());
    out.ranges_.push_back(*range);
  }
  return out;
}

// Stops at the first match; overlapping ranges are harmless and an empty list contains nothing.
bool AddressRanges::contains(const ip::address& address) const noexcept {
  for (const auto& range : ranges_) {
    if (range.contains(address)) return true;
  }
  return false;
}

}  // namespace radu::utils
