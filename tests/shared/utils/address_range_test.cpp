// Addresses and CIDR ranges of the trusted proxies.
#include "shared/utils/address_range.hpp"

#include <gtest/gtest.h>

namespace radu::utils {
namespace {

namespace ip = boost::asio::ip;

TEST(AddressRange, MembershipByPrefixAndFamily) {
  struct Case {
    const char* range;
    const char* address;
    bool inside;
  };
  const Case cases[] = {
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"10.1.2.3/8", "10.9.9.9", true},  // host bits of the base are ignored
      {"192.168.1.0/25", "192.168.1.127", true},
      {"192.168.1.0/25", "192.168.1.128", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"0.0.0.0/0", "::1", false},  // families never mix
      {"127.0.0.1", "::ffff:127.0.0.1", true},  // a dual-stack socket's form of the IPv4 peer
      {"::1", "::1", true},
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/33", "2001:db8:8000::1", false},
      {"::/0", "fe80::1", true},
  };
  // The ASSERT ends the test at the first range that does not parse, because the next line
  // dereferences the result.
  for (const auto& c : cases) {
    auto range = AddressRange::parse(c.range);
    ASSERT_TRUE(range) << c.range;
    EXPECT_EQ(range->contains(ip::make_address(c.address)), c.inside) << c.range << " " << c.address;
  }
}

TEST(AddressRange, UnreadableEntriesAreNamed) {
  // Prefixes 33 and 129 are one past the 32 and 128 bits of their families; a sign, a space or a
  // trailing letter also refuses the entry.
  for (const char* bad : {"", "/8", "10.0.0.0/", "10.0.0.0/33", "::1/129", "10.0.0.0/8x", "10.0.0.0/-1", "host",
                          "10.0.0.0/ 8", "300.1.1.1"}) {
    EXPECT_FALSE(AddressRange::parse(bad)) << bad;
  }
  // One unreadable entry fails the whole list, even after a readable one, and the error quotes
  // that entry.
  auto list = AddressRanges::parse({"10.0.0.0/8", "nope"});
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "\"nope\" is not an address or a CIDR range");
  auto good = AddressRanges::parse({"10.0.0.0/8", "::1"});
  ASSERT_TRUE(good);
  EXPECT_TRUE(good->contains(ip::make_address("::1")));
  EXPECT_FALSE(good->contains(ip::make_address("127.0.0.1")));
  EXPECT_TRUE(AddressRanges{}.empty());
}

}  // namespace
}  // namespace radu::utils
