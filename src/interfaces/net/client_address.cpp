/*
 * Finds the client's address behind a proxy, from a PROXY header at the start of a connection or
 * from a comma-separated list of forwarded addresses. The header parser is a pure function of the
 * bytes seen so far and tells its caller whether to wait for more, go on without a header, fail,
 * or consume a known length. The reader peeks and feeds it, so bytes leave the socket only once a
 * whole header is recognised. It therefore has to run before anything else reads from that socket.
 */
#include "interfaces/net/client_address.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace radu::net {

namespace asio = boost::asio;
namespace ip = asio::ip;
using tcp = ip::tcp;

namespace {

constexpr std::string_view kV1Prefix = "PROXY ";
constexpr std::size_t kV1MaxLength = 107;  // the longest line version 1 allows, CRLF included
// The length is given because the signature contains a NUL; without it the view would end after
// four bytes.
constexpr std::string_view kV2Signature{"\r\n\r\n\0\r\nQUIT\n", 12};
constexpr std::size_t kV2HeadLength = 16;
// What a peek looks at: a version 2 header with its addresses and a few TLVs.
constexpr std::size_t kPeekBytes = 1024;
// A header longer than one peek could not be seen whole and would look incomplete until the
// deadline, so it is refused by its stated length instead.
constexpr std::size_t kV2MaxLength = kPeekBytes;
constexpr auto kPartialRetry = std::chrono::milliseconds(5);

// Compares only the length both share, so a partial prefix such as "PRO" matches too. Callers must
// check the size before they treat the match as complete.
bool starts_as(std::string_view bytes, std::string_view prefix) {
  const std::size_t n = std::min(bytes.size(), prefix.size());
  return bytes.substr(0, n) == prefix.substr(0, n);
}

ProxyParse parse_of(ProxyParse::Kind kind, std::size_t length = 0) {
  ProxyParse out;
  out.kind = kind;
  out.length = length;
  return out;
}

ProxyParse invalid(std::string text) {
  ProxyParse out = parse_of(ProxyParse::Kind::invalid);
  out.error = std::move(text);
  return out;
}

// Accepts plain decimal from 0 to 65535 without leading zeros. "65536" fails in from_chars as out
// of range, "80a" because the parse stops before the end, and "080" by the first check.
std::optional<std::uint16_t> port_of(std::string_view text) {
  std::uint16_t port = 0;
  if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (err != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return port;
}

ProxyParse parse_v1(std::string_view bytes) {
  const auto end = bytes.find("\r\n");
  if (end == std::string_view::npos) {
    if (bytes.size() >= kV1MaxLength) return invalid("PROXY header line longer than 107 bytes");
    return parse_of(ProxyParse::Kind::incomplete);
  }
  if (end + 2 > kV1MaxLength) return invalid("PROXY header line longer than 107 bytes");
  // The prefix holds no CRLF, so end is at least its size and the subtraction cannot wrap.
  std::string_view line = bytes.substr(kV1Prefix.size(), end - kV1Prefix.size());
  std::array<std::string_view, 5> words{};
  std::size_t count = 0;
  // Splits on single spaces: two in a row give an empty word, and a sixth word finds the array
  // full; both are refused.
  while (!line.empty()) {
    const auto space = line.find(' ');
    const auto word = line.substr(0, space);
    if (word.empty() || count == words.size()) return invalid("PROXY header line malformed");
    words[count++] = word;
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
    // A trailing space would otherwise end the loop as if the line were well formed.
    if (line.empty()) return invalid("PROXY header line malformed");
  }
  ProxyParse out = parse_of(ProxyParse::Kind::header, end + 2);
  // UNKNOWN is a valid header that names no client: source stays empty, and the words after it are
  // not interpreted.
  if (count >= 1 && words[0] == "UNKNOWN") return out;
  if (count != 5 || (words[0] != "TCP4" && words[0] != "TCP6")) return invalid("PROXY header line malformed");
  boost::system::error_code ec;
  const auto source = ip::make_address(std::string(words[1]), ec);
  if (ec || source.is_v4() != (words[0] == "TCP4")) return invalid("PROXY header source address malformed");
  (void)ip::make_address(std::string(words[2]), ec);
  const auto source_port = port_of(words[3]);
  if (ec || !source_port || !port_of(words[4])) return invalid("PROXY header address or port malformed");
  out.source = tcp::endpoint(source, *source_port);
  return out;
}

// The fixed 16 bytes come first, since they hold the length of the rest. Offsets count from the
// start of the signature, which the caller has already matched.
ProxyParse parse_v2(std::string_view bytes) {
  if (bytes.size() < kV2HeadLength) return parse_of(ProxyParse::Kind::incomplete);
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  if ((byte(12) >> 4) != 2) return invalid("PROXY v2 header of an unknown version");
  const unsigned command = byte(12) & 0x0F;
  if (command > 1) return invalid("PROXY v2 header of an unknown command");
  // Bytes 14 and 15 are the big-endian size of what follows the head: 0x00 0x0C means 12, so the
  // whole header is 28 bytes.
  const std::size_t length = kV2HeadLength + ((std::size_t{byte(14)} << 8) | byte(15));
  if (length > kV2MaxLength) return invalid("PROXY v2 header longer than " + std::to_string(kV2MaxLength) + " bytes");
  if (bytes.size() < length) return parse_of(ProxyParse::Kind::incomplete);
  ProxyParse out = parse_of(ProxyParse::Kind::header, length);
  if (command == 0) return out;  // LOCAL: the proxy's own connection
  const std::uint8_t family = byte(13);
  const std::size_t body = length - kV2HeadLength;
  const auto port_at = [&](std::size_t i) { return static_cast<std::uint16_t>((byte(i) << 8) | byte(i + 1)); };
  // The body holds source address, destination address, source port and destination port. For IPv4
  // that is 4 + 4 + 2 + 2 = 12 bytes, with the source port at 16 + 8 = 24; for IPv6 it is 36
  // bytes, with the port at 16 + 32 = 48. Extra bytes are skipped because length covers them, and
  // other families leave source empty.
  if (family == 0x11) {  // TCP over IPv4
    if (body < 12) return invalid("PROXY v2 header too short for its addresses");
    ip::address_v4::bytes_type a{};
    std::memcpy(a.data(), bytes.data() + 16, a.size());
    out.source = tcp::endpoint(ip::address_v4(a), port_at(24));
  } else if (family == 0x21) {  // TCP over IPv6
    if (body < 36) return invalid("PROXY v2 header too short for its addresses");
    ip::address_v6::bytes_type a{};
    std::memcpy(a.data(), bytes.data() + 16, a.size());
    out.source = tcp::endpoint(ip::address_v6(a), port_at(48));
  }
  return out;
}

}  // namespace

// A first byte "P" is incomplete, as it may begin "PROXY " or "POST"; with "PO" the answer becomes
// absent.
ProxyParse parse_proxy_header(std::string_view bytes) {
  if (bytes.empty()) return parse_of(ProxyParse::Kind::incomplete);
  if (starts_as(bytes, kV2Signature)) {
    if (bytes.size() < kV2Signature.size()) return parse_of(ProxyParse::Kind::incomplete);
    return parse_v2(bytes);
  }
  if (starts_as(bytes, kV1Prefix)) {
    if (bytes.size() < kV1Prefix.size()) return parse_of(ProxyParse::Kind::incomplete);
    return parse_v1(bytes);
  }
  return parse_of(ProxyParse::Kind::absent);
}

// Yields the source the header names, or nullopt when there is no header or it names none; an
// error means that the connection's start could not be settled. Without a header no byte is
// consumed, so the next reader sees the stream from its beginning.
asio::awaitable<std::expected<std::optional<tcp::endpoint>, std::string>> read_proxy_header(
    LoopSocket& socket, std::chrono::steady_clock::duration timeout) {
  constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
  // One deadline covers all rounds, so a peer that sends its header byte by byte gains no extra
  // time.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  asio::steady_timer timer(socket.get_executor());
  std::array<char, kPeekBytes> peek{};
  for (;;) {
    // The wait for the first bytes is bounded by the deadline: it closes nothing, the
    // wait is cancelled.
    // A time-out already queued when the wait ended must not cancel what follows.
    auto waiting = std::make_shared<bool>(true);
    timer.expires_at(deadline);
    // The handler can run after this round's variables are gone, so it shares ownership of the
    // flag and checks it before touching the socket reference.
    timer.async_wait([&socket, waiting](boost::system::error_code ec) {
      if (!ec && *waiting) {
        boost::system::error_code ignored;
        socket.cancel(ignored);
      }
    });
    auto [wait_ec] = co_await socket.async_wait(tcp::socket::wait_read, tuple);
    *waiting = false;
    timer.cancel();
    // The timer's cancel shows up here as operation_aborted, which is why that code is reported as
    // a time-out.
    if (wait_ec) co_return std::unexpected(wait_ec == asio::error::operation_aborted
                                               ? std::string("no PROXY header or request in time")
                                               : wait_ec.message());
    boost::system::error_code ec;
    const std::size_t n = socket.receive(asio::buffer(peek), tcp::socket::message_peek, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) continue;
    if (ec) co_return std::unexpected(ec.message());
    if (n == 0) co_return std::unexpected(std::string("the peer closed before its first byte"));
    const ProxyParse parsed = parse_proxy_header(std::string_view(peek.data(), n));
    switch (parsed.kind) {
      case ProxyParse::Kind::absent:
        co_return std::optional<tcp::endpoint>{};
      case ProxyParse::Kind::invalid:
        co_return std::unexpected(parsed.error);
      case ProxyParse::Kind::header: {
        // The peeked bytes are still queued, so this takes exactly the header and leaves what
        // follows it for the next reader. The length never exceeds what was peeked, so the buffer
        // is large enough.
        auto [read_ec, read_n] = co_await asio::async_read(socket, asio::buffer(peek.data(), parsed.length), tuple);
        (void)read_n;
        if (read_ec) co_return std::unexpected(read_ec.message());
        co_return parsed.source;
      }
      case ProxyParse::Kind::incomplete:
        break;
    }
    // Part of a header: the rest is on its way (a proxy writes it in one go); look again
    // shortly, within the deadline.
    if (std::chrono::steady_clock::now() + kPartialRetry >= deadline) {
      co_return std::unexpected(std::string("PROXY header incomplete in time"));
    }
    // The unread part keeps the socket readable, so the wait above would return at once; without
    // this pause the loop would spin.
    timer.expires_after(kPartialRetry);
    (void)co_await timer.async_wait(tuple);
  }
}

// Walks the list from the right, the end to which proxies append, and returns the first address
// outside the trusted ranges. With "a, b, c" and only c trusted the result is b, and a is not even
// parsed, since a client can send any text there. If all are trusted, the leftmost is returned.
std::optional<ip::address> forwarded_client(std::string_view value, const utils::AddressRanges& trusted) {
  std::optional<ip::address> leftmost;
  while (true) {
    const auto comma = value.rfind(',');
    std::string_view entry = comma == std::string_view::npos ? value : value.substr(comma + 1);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
    // An empty or unreadable entry met on the way ends the search without a result, rather than
    // being skipped; a trailing comma or an empty value does this at once.
    if (entry.empty()) return std::nullopt;
    boost::system::error_code ec;
    const auto address = ip::make_address(std::string(entry), ec);
    if (ec) return std::nullopt;
    // The unmapped form is both tested against the ranges and returned, so callers get the same
    // form that was compared.
    const auto plain = utils::unmapped(address);
    if (!trusted.contains(plain)) return plain;
    leftmost = plain;
    if (comma == std::string_view::npos) return leftmost;
    value = value.substr(0, comma);
  }
}

}  // namespace radu::net
