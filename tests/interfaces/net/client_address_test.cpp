// The client's address behind a trusted proxy: PROXY headers of both versions, read off a
// real socket so the bytes after them stay for the protocol, and X-Forwarded-For.
#include "interfaces/net/client_address.hpp"

#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <string>

#include "support/async_util.hpp"

namespace radu::net {
namespace {

namespace asio = boost::asio;
namespace ip = asio::ip;
using tcp = ip::tcp;
using Kind = ProxyParse::Kind;

// A version 2 header: PROXY over TCP of `family` 0x11 or 0x21 with those address bytes.
std::string proxy_v2(std::uint8_t command, std::uint8_t family, const std::string& addresses) {
  std::string out("\r\n\r\n\0\r\nQUIT\n", 12);
  out += static_cast<char>(0x20 | command);
  out += static_cast<char>(family);
  out += static_cast<char>(addresses.size() >> 8);
  out += static_cast<char>(addresses.size() & 0xFF);
  return out + addresses;
}

std::string v4_block() {
  // 192.0.2.7:51000 -> 10.0.0.1:9000
  return std::string("\xC0\x00\x02\x07\x0A\x00\x00\x01\xC7\x38\x23\x28", 12);
}

TEST(ProxyHeader, BothVersionsAndTheirFaults) {
  struct Case {
    const char* name;
    std::string bytes;
    Kind kind;
    std::size_t length = 0;
    std::string source;  // "address port", empty: none
  };
  const std::string v1 = "PROXY TCP4 192.0.2.7 10.0.0.1 51000 9000\r\n";
  const std::string v6 = "PROXY TCP6 2001:db8::7 2001:db8::1 51000 9000\r\n";
  std::string v6_block(36, '\0');
  v6_block[0] = '\x20', v6_block[1] = '\x01', v6_block[2] = '\x0d', v6_block[3] = '\xb8', v6_block[15] = '\x07';
  v6_block[32] = '\xC7', v6_block[33] = '\x38';
  const Case cases[] = {
      {"v1 over IPv4, request behind", v1 + "GET / HTTP/1.1\r\n", Kind::header, v1.size(), "192.0.2.7 51000"},
      {"v1 over IPv6", v6, Kind::header, v6.size(), "2001:db8::7 51000"},
      {"v1 unknown", "PROXY UNKNOWN\r\n", Kind::header, 15, ""},
      {"v1 partial", "PROXY TCP4 192.0.2.7", Kind::incomplete, 0, ""},
      {"v1 first byte", "P", Kind::incomplete, 0, ""},
      {"a POST is no header", "POST /api HTTP/1.1\r\n", Kind::absent, 0, ""},
      {"TLS is no header", std::string("\x16\x03\x01\x02\x00", 5), Kind::absent, 0, ""},
      {"v1 family and address differ", "PROXY TCP4 2001:db8::7 10.0.0.1 1 2\r\n", Kind::invalid, 0, ""},
      {"v1 bad port", "PROXY TCP4 192.0.2.7 10.0.0.1 65536 9000\r\n", Kind::invalid, 0, ""},
      {"v1 missing word", "PROXY TCP4 192.0.2.7 10.0.0.1 51000\r\n", Kind::invalid, 0, ""},
      {"v1 double space", "PROXY TCP4  192.0.2.7 10.0.0.1 1 2\r\n", Kind::invalid, 0, ""},
      {"v1 no end", "PROXY TCP4 " + std::string(120, '1'), Kind::invalid, 0, ""},
      {"v2 over IPv4", proxy_v2(1, 0x11, v4_block()) + "\x16\x03", Kind::header, 28, "192.0.2.7 51000"},
      {"v2 over IPv6", proxy_v2(1, 0x21, v6_block), Kind::header, 52, "2001:db8::7 51000"},
      {"v2 with a TLV after the addresses", proxy_v2(1, 0x11, v4_block() + std::string("\x03\x00\x01\x00", 4)),
       Kind::header, 32, "192.0.2.7 51000"},
      {"v2 local", proxy_v2(0, 0x00, ""), Kind::header, 16, ""},
      {"v2 over UDP names no client", proxy_v2(1, 0x12, v4_block()), Kind::header, 28, ""},
      {"v2 partial", proxy_v2(1, 0x11, v4_block()).substr(0, 20), Kind::incomplete, 0, ""},
      {"v2 signature partial", std::string("\r\n\r\n\0", 5), Kind::incomplete, 0, ""},
      {"v2 addresses too short", proxy_v2(1, 0x11, v4_block().substr(0, 8)), Kind::invalid, 0, ""},
      {"v2 unknown version", std::string("\r\n\r\n\0\r\nQUIT\n\x31\x11\x00\x00", 16), Kind::invalid, 0, ""},
      {"v2 too long", std::string("\r\n\r\n\0\r\nQUIT\n\x21\x11\xFF\xFF", 16), Kind::invalid, 0, ""},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_proxy_header(c.bytes);
    EXPECT_EQ(parsed.kind, c.kind) << c.name << " " << parsed.error;
    if (c.kind != Kind::header) continue;
    EXPECT_EQ(parsed.length, c.length) << c.name;
    if (c.source.empty()) {
      EXPECT_FALSE(parsed.source) << c.name;
    } else {
      ASSERT_TRUE(parsed.source) << c.name;
      EXPECT_EQ(parsed.source->address().to_string() + " " + std::to_string(parsed.source->port()), c.source)
          << c.name;
    }
  }
}

// Over a socket: the header is consumed and what follows stays unread; without a header
// nothing is consumed; a header sent in two parts is waited for.
TEST(ProxyHeader, ReadOffASocketLeavesTheProtocolsBytes) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(ip::address_v4::loopback(), 0));
  struct Case {
    const char* name;
    std::string first;
    std::string second;  // sent once the first part is read
    std::string source;  // empty: none
    std::string rest;    // what the protocol then reads
  };
  const Case cases[] = {
      {"v1", "PROXY TCP4 192.0.2.7 10.0.0.1 51000 9000\r\nGET /", "", "192.0.2.7:51000", "GET /"},
      {"v2", proxy_v2(1, 0x11, v4_block()) + "hello", "", "192.0.2.7:51000", "hello"},
      {"none", "GET / HTTP/1.1\r\n", "", "", "GET / HTTP/1.1\r\n"},
      {"v1 in two parts", "PROXY TCP4 192.0.2.7 10.0.", "0.1 51000 9000\r\nGET /", "192.0.2.7:51000", "GET /"},
  };
  for (const auto& c : cases) {
    LoopSocket server(io.get_executor());
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    acceptor.accept(server);
    asio::write(client, asio::buffer(c.first));
    // Parked once it has looked at the first part (and, when that is incomplete, waits).
    auto read = radu::test::park(io, read_proxy_header(server, std::chrono::seconds(30)));
    if (!c.second.empty()) asio::write(client, asio::buffer(c.second));
    ASSERT_TRUE(radu::test::run_until(io, [&] { return radu::test::ready(read); })) << c.name;
    auto told = read.get();
    ASSERT_TRUE(told) << c.name << ": " << told.error();
    if (c.source.empty()) {
      EXPECT_FALSE(*told) << c.name;
    } else {
      ASSERT_TRUE(*told) << c.name;
      EXPECT_EQ((*told)->address().to_string() + ":" + std::to_string((*told)->port()), c.source) << c.name;
    }
    std::string rest(c.rest.size(), '\0');
    asio::read(server, asio::buffer(rest));
    EXPECT_EQ(rest, c.rest) << c.name;
  }
}

TEST(ProxyHeader, APeerThatSendsNothingIsDroppedAtTheTimeOut) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(ip::address_v4::loopback(), 0));
  LoopSocket server(io.get_executor());
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  acceptor.accept(server);
  auto told_now = radu::test::run(io, read_proxy_header(server, std::chrono::milliseconds(1)));
  const auto& told = told_now;
  ASSERT_FALSE(told);
  EXPECT_EQ(told.error(), "no PROXY header or request in time");
}

TEST(ForwardedFor, TheRightMostAddressThatIsNoTrustedProxy) {
  const auto trusted = utils::AddressRanges::parse({"10.0.0.0/8", "127.0.0.1"});
  ASSERT_TRUE(trusted);
  struct Case {
    const char* value;
    const char* client;  // empty: the header is not used
  };
  const Case cases[] = {
      {"203.0.113.5", "203.0.113.5"},
      {"198.51.100.1, 203.0.113.5", "203.0.113.5"},        // the left-most is the client's own claim
      {"203.0.113.5, 10.1.1.1", "203.0.113.5"},            // a trusted hop is skipped
      {"203.0.113.5,10.1.1.1 , 127.0.0.1", "203.0.113.5"},  // spacing as proxies write it
      {"10.2.2.2, 10.1.1.1", "10.2.2.2"},                  // every hop trusted: the left-most
      {"2001:db8::5", "2001:db8::5"},
      {"::ffff:203.0.113.5", "203.0.113.5"},
      {"", ""},
      {"203.0.113.5, ", ""},
      {"unknown, 10.1.1.1", ""},  // the way to the client passes a hop that is no address
      {"203.0.113.5:4711", ""},
  };
  for (const auto& c : cases) {
    const auto client = forwarded_client(c.value, *trusted);
    if (std::string(c.client).empty()) {
      EXPECT_FALSE(client) << c.value;
    } else {
      ASSERT_TRUE(client) << c.value;
      EXPECT_EQ(client->to_string(), c.client) << c.value;
    }
  }
}

}  // namespace
}  // namespace radu::net
