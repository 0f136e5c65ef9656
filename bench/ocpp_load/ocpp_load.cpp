// ocpp_load: load, storm and idle-memory benchmark of the OCPP path of radu-server.
//
//   ocpp_load [--quick] [--stations N] [--read-conns N] [--write-conns N] [--depth D]
//             [--write-depth D] [--storm N] [--connectors K] [--seconds S] [--threads T]
//             [--steps read,data_transfer,authorize,write,storm,auth_storm,tls] [--server PATH]
//             [--echo PATH] [--read-server PATH] [--keep]
//
// One process, many WebSocket connections on loopback. The central system under test is
// the real radu-server binary, started as a child with its own settings file and SQLite
// database in a temporary folder (logs at warn), so its resident memory is its own. The
// echo baseline is the ocpp_echo_server binary, started the same way, and the read
// baseline its twin ocpp_read_server, which reads the call's ID tag row from the server's
// own database file (by primary key, on the thread that handles the message, a statement
// prepared once) before it answers. Stations are
// "BENCH-<n>", even numbers speaking OCPP 1.6 and odd numbers OCPP 2.0.1; connections
// leave from 127.0.0.2 … 127.0.0.17 so no source address runs out of ports.
//
// Steps, each printing one line:
//   memory      connect and boot every station, RSS after minus RSS before, per station
//   read_path   Authorize of an unknown tag, `depth` calls in flight per connection
//               (closed loop), beside the echo server on the same number of connections
//   read_half   the same call paced (open loop) at half the measured peak: p50/p99
//   data_transfer  DataTransfer (answered without the database), closed loop as the read
//               path, beside the echo server on the same connections: CPU per reply and
//               rate, and their ratios
//   authorize   Authorize of an unknown tag, of a known one whose answer writes nothing
//               (Blocked) and of an Accepted one (its last use is written after the
//               answer), closed loop, each beside the read baseline on the same number of
//               connections: CPU per reply and rate, and their ratios
//   write_path  Heartbeat, closed loop, beside single-row autocommit UPDATEs of SQLite
//               opened with the server's own connection settings, in the same folder
//   storm       every storm station disconnects; then all reconnect at once, boot and
//               report each connector: seconds until the last is answered, beside the
//               row writes this causes divided by the SQLite rate
//   auth_storm  the same storm of `storm` stations right after a server start, once with
//               station passwords on (ws_auth mode basic, every station's password stored
//               as the REST route stores it) and once without station authentication,
//               each on a freshly started server over the same database: the ratio of
//               the two times
//   tls_storm   the reconnect storm of `storm` stations against a server whose station
//               listener speaks TLS (a certificate made here) and against the same server
//               in the clear, each freshly started on a database of its own: every
//               station connects and boots once (first), disconnects and reconnects
//               (for TLS, offering the session of its first connection: resumed), and,
//               over TLS, once more without a session (full handshakes); the seconds and
//               the server's CPU of each, and their ratios to the clear
//   tls_read    on the same two servers, between the first connections and the
//               reconnects, the read path's closed loop (Authorize of an unknown tag) on
//               `read-conns` of those stations: the server's CPU per reply over TLS
//               against in the clear
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "../common/child_process.hpp"
#include "infrastructure/crypto/station_secret.hpp"
#include "infrastructure/database/connection.hpp"
#include "support/test_certs.hpp"

extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Strand = asio::strand<asio::io_context::executor_type>;
using Ws = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
using TlsSession = std::shared_ptr<SSL_SESSION>;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kUnknownTag = "BENCH-UNKNOWN-TAG";
constexpr std::string_view kBlockedTag = "BENCH-BLOCKED-TAG";
constexpr std::string_view kAcceptedTag = "BENCH-ACCEPTED-TAG";
constexpr std::size_t kRing = 256;         // calls in flight per connection, at most
constexpr unsigned kSourceAddresses = 16;  // 127.0.0.2 … 127.0.0.17
constexpr std::size_t kBootConcurrency = 512;
constexpr auto kDebouncePause = std::chrono::milliseconds(3000);  // the registry's 2 s, and some
constexpr auto kIdleSettle = std::chrono::seconds(2);
constexpr auto kDrainLimit = std::chrono::seconds(30);

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// --- options -------------------------------------------------------------------------

struct Options {
  std::size_t stations = 10000;
  std::size_t read_conns = 1000;
  std::size_t write_conns = 100;
  std::size_t depth = 4;
  std::size_t write_depth = 1;
  std::size_t storm = 5000;
  int connectors = 2;
  double seconds = 10;
  unsigned threads = 4;
  std::string server = RADU_SERVER_BINARY;
  std::string echo = RADU_ECHO_BINARY;
  std::string reader = RADU_READ_BINARY;
  bool keep = false;
  // Which steps run after the stations are booted (the memory step always runs).
  bool read = true;
  bool data_transfer = true;
  bool authorize = true;
  bool write = true;
  bool storm_step = true;
  bool auth_storm = true;
  bool tls = true;
};

constexpr std::string_view kUsage =
    "usage: ocpp_load [--quick] [--stations N] [--read-conns N] [--write-conns N] [--depth D]\n"
    "                 [--write-depth D] [--storm N] [--connectors K] [--seconds S] [--threads T]\n"
    "                 [--steps read,data_transfer,authorize,write,storm,auth_storm,tls] [--server PATH]\n"
    "                 [--echo PATH] [--read-server PATH] [--keep]\n";

template <class T>
bool read_number(std::string_view text, T& out) {
  if constexpr (std::is_floating_point_v<T>) {
    try {
      std::size_t used = 0;
      out = static_cast<T>(std::stod(std::string(text), &used));
      return used == text.size() && out > 0;
    } catch (const std::exception&) {
      return false;
    }
  } else {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
  }
}

std::optional<Options> parse_args(int argc, char** argv) {
  Options o;
  // --quick first, so that explicit sizes after it still apply.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--quick") {
      o.stations = 200;
      o.read_conns = 100;
      o.write_conns = 20;
      o.storm = 180;  // the other 20 count the row writes of one station
      o.seconds = 2;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view key = argv[i];
    if (key == "--quick") continue;
    if (key == "--keep") {
      o.keep = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    bool ok = true;
    if (key == "--stations")
      ok = read_number(value, o.stations) && o.stations > 0;
    else if (key == "--read-conns")
      ok = read_number(value, o.read_conns) && o.read_conns > 0;
    else if (key == "--write-conns")
      ok = read_number(value, o.write_conns) && o.write_conns > 0;
    else if (key == "--depth")
      ok = read_number(value, o.depth) && o.depth > 0 && o.depth < kRing;
    else if (key == "--write-depth")
      ok = read_number(value, o.write_depth) && o.write_depth > 0 && o.write_depth < kRing;
    else if (key == "--storm")
      ok = read_number(value, o.storm);
    else if (key == "--connectors")
      ok = read_number(value, o.connectors) && o.connectors >= 0 && o.connectors <= 64;
    else if (key == "--seconds")
      ok = read_number(value, o.seconds);
    else if (key == "--threads")
      ok = read_number(value, o.threads) && o.threads > 0;
    else if (key == "--server")
      o.server = std::string(value);
    else if (key == "--echo")
      o.echo = std::string(value);
    else if (key == "--read-server")
      o.reader = std::string(value);
    else if (key == "--steps") {
      o.read = o.data_transfer = o.authorize = o.write = o.storm_step = o.auth_storm = o.tls = false;
      std::string_view rest = value;
      while (ok && !rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view step = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (step == "read")
          o.read = true;
        else if (step == "data_transfer")
          o.data_transfer = true;
        else if (step == "authorize")
          o.authorize = true;
        else if (step == "write")
          o.write = true;
        else if (step == "storm")
          o.storm_step = true;
        else if (step == "auth_storm")
          o.auth_storm = true;
        else if (step == "tls")
          o.tls = true;
        else if (step != "memory")
          ok = false;
      }
    } else
      ok = false;
    if (!ok) return std::nullopt;
  }
  o.read_conns = std::min(o.read_conns, o.stations);
  o.write_conns = std::min(o.write_conns, o.stations);
  o.storm = std::min(o.storm, o.stations);
  return o;
}

// --- child processes -----------------------------------------------------------------

using radu::bench::Child;
using radu::bench::cpu_seconds;
using radu::bench::CpuWindow;
using radu::bench::free_port;
using radu::bench::rss_kib;

// --- connections -----------------------------------------------------------------------

enum class Mode { script, closed, paced };

// One measured run over a set of connections.
struct Phase {
  Mode mode = Mode::script;
  std::function<std::string(bool v201, std::uint64_t seq)> make;  // the CALL text
  Clock::time_point from;                                         // replies inside [from, to] are counted and timed
  Clock::time_point to = Clock::time_point::max();
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> drained{0};
};

struct Conn {
  Conn(asio::io_context& ioc, std::string id_, bool v201_)
      : strand(asio::make_strand(ioc)), wake(strand), id(std::move(id_)), v201(v201_) {
    wake.expires_at(Clock::time_point::max());
  }
  Strand strand;
  asio::steady_timer wake;  // cancelled on every reply and at the end of the reader
  std::string id;
  bool v201;
  std::string password;  // sent as Basic credentials when not empty
  std::unique_ptr<Ws> ws;        // in the clear, or
  std::unique_ptr<TlsWs> tls_ws;  // over TLS
  TlsSession session;            // of the last TLS connection, once its boot was answered
  bool resumed = false;          // the last TLS handshake resumed the offered session
  bool open = false;
  bool reader_running = false;
  std::deque<std::string> outq;
  bool writing = false;
  // calls in flight
  Phase* phase = nullptr;
  std::array<Clock::time_point, kRing> sent{};
  std::uint64_t next_seq = 1;
  std::size_t in_flight = 0;
  bool drained = false;
  // results of the current phase
  std::vector<std::uint32_t> samples;  // microseconds
  std::uint64_t replies = 0;
  std::uint64_t errors = 0;
  std::uint64_t skipped = 0;
  std::size_t reply_payload = 0;  // payload bytes of the last CALLRESULT
  std::string last_error;
};
using Conns = std::vector<std::unique_ptr<Conn>>;

struct Shared {
  asio::io_context& ioc;
  tcp::endpoint target;
  std::atomic<std::size_t> readers{0};
  asio::ssl::context* tls = nullptr;  // connect over TLS with this client context
  bool resume = false;                // offering each station's last session
};

void mark_drained(Conn& c) {
  if (c.phase && !c.drained && (c.in_flight == 0 || !c.open)) {
    c.drained = true;
    c.phase->drained.fetch_add(1);
  }
}

asio::awaitable<void> write_loop(Conn& c) {
  while (!c.outq.empty() && c.open) {
    std::string text = std::move(c.outq.front());
    c.outq.pop_front();
    auto [ec, n] = c.tls_ws ? co_await c.tls_ws->async_write(asio::buffer(text), kTuple)
                            : co_await c.ws->async_write(asio::buffer(text), kTuple);
    (void)n;
    if (ec) {
      c.last_error = "write: " + ec.message();
      break;
    }
  }
  c.outq.clear();
  c.writing = false;
}

// On the connection's strand.
void send(Conn& c, std::string text) {
  c.outq.push_back(std::move(text));
  if (!c.writing) {
    c.writing = true;
    asio::co_spawn(c.strand, write_loop(c), asio::detached);
  }
}

void send_call(Conn& c, Clock::time_point at) {
  const std::uint64_t seq = c.next_seq++;
  c.sent[seq % kRing] = at;
  ++c.in_flight;
  send(c, c.phase->make(c.v201, seq));
}

// The answered call's sequence number, and whether it is a CALLRESULT.
std::optional<std::pair<std::uint64_t, bool>> reply_id(std::string_view text) {
  if (text.size() < 6 || text[0] != '[' || (text[1] != '3' && text[1] != '4') || text.substr(2, 2) != ",\"") {
    return std::nullopt;
  }
  std::uint64_t seq = 0;
  auto [end, ec] = std::from_chars(text.data() + 4, text.data() + text.size(), seq);
  if (ec != std::errc() || end == text.data() + text.size() || *end != '"') return std::nullopt;
  return std::pair{seq, text[1] == '3'};
}

// The payload size of a CALLRESULT text.
std::size_t payload_size(std::string_view reply) {
  const auto comma = reply.find(',', reply.find('"', 4) + 1);
  if (comma == std::string_view::npos || reply.size() < comma + 2) return 0;
  return reply.size() - comma - 2;
}

void on_reply(Conn& c, std::string_view text) {
  const auto now = Clock::now();
  const auto id = reply_id(text);
  if (!id || c.in_flight == 0) {
    ++c.errors;  // a server CALL or something unreadable; not part of the load
    return;
  }
  --c.in_flight;
  if (!id->second)
    ++c.errors;
  else
    c.reply_payload = payload_size(text);
  Phase* p = c.phase;
  if (p && now >= p->from && now <= p->to) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - c.sent[id->first % kRing]).count();
    c.samples.push_back(static_cast<std::uint32_t>(std::clamp<long long>(us, 0, 0xffffffffLL)));
    ++c.replies;
  }
  if (p && p->mode == Mode::closed && !p->stop.load(std::memory_order_relaxed)) {
    send_call(c, now);
  } else if (p && p->stop.load(std::memory_order_relaxed)) {
    mark_drained(c);
  }
  c.wake.cancel();
}

// The only reader of a connection: answers pings (inside Beast's read) and hands every
// text to the current phase, until the connection ends.
asio::awaitable<void> read_loop(Conn& c, Shared& shared) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = c.tls_ws ? co_await c.tls_ws->async_read(buffer, kTuple) : co_await c.ws->async_read(buffer, kTuple);
    (void)n;
    if (ec) {
      if (ec != websocket::error::closed) c.last_error = "read: " + ec.message();
      break;
    }
    on_reply(c, std::string_view(static_cast<const char*>(buffer.data().data()), buffer.size()));
    buffer.consume(buffer.size());
  }
  c.open = false;
  c.reader_running = false;
  mark_drained(c);
  c.wake.cancel();
  shared.readers.fetch_sub(1);
}

asio::ip::address_v4 source_address(std::size_t n) {
  return asio::ip::address_v4(0x7f000002u + static_cast<std::uint32_t>(n % kSourceAddresses));
}

// Connects and upgrades; on success the reader runs. On the connection's strand.
asio::awaitable<bool> open_conn(Conn& c, Shared& shared, std::size_t n, const std::string& path) {
  beast::tcp_stream stream(c.strand);
  auto& socket = stream.socket();
  boost::system::error_code ec;
  socket.open(tcp::v4(), ec);
  if (!ec) {
    // The port is chosen at connect time for the whole address pair, not at bind time.
    const int one = 1;
    ::setsockopt(socket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    socket.bind(tcp::endpoint(source_address(n), 0), ec);
  }
  if (ec) {
    c.last_error = "socket: " + ec.message();
    co_return false;
  }
  auto [connect_ec] = co_await stream.async_connect(shared.target, kTuple);
  if (connect_ec) {
    c.last_error = "connect: " + connect_ec.message();
    co_return false;
  }
  c.ws.reset();
  c.tls_ws.reset();
  if (shared.tls != nullptr) {
    beast::ssl_stream<beast::tcp_stream> tls(std::move(stream), *shared.tls);
    if (shared.resume && c.session) SSL_set_session(tls.native_handle(), c.session.get());
    auto [tls_ec] = co_await tls.async_handshake(asio::ssl::stream_base::client, kTuple);
    if (tls_ec) {
      c.last_error = "tls: " + tls_ec.message();
      co_return false;
    }
    c.resumed = SSL_session_reused(tls.native_handle()) == 1;
    c.tls_ws = std::make_unique<TlsWs>(std::move(tls));
  } else {
    c.ws = std::make_unique<Ws>(std::move(stream));
  }
  const std::string subprotocol = c.v201 ? "ocpp2.0.1" : "ocpp1.6";
  std::string authorization;
  if (!c.password.empty()) {
    const std::string plain = c.id + ":" + c.password;
    authorization.resize(beast::detail::base64::encoded_size(plain.size()));
    authorization.resize(beast::detail::base64::encode(authorization.data(), plain.data(), plain.size()));
    authorization = "Basic " + authorization;
  }
  const auto decorate = [subprotocol, authorization](websocket::request_type& req) {
    req.set(beast::http::field::sec_websocket_protocol, subprotocol);
    if (!authorization.empty()) req.set(beast::http::field::authorization, authorization);
  };
  const std::string host = shared.target.address().to_string();
  if (c.tls_ws) {
    c.tls_ws->set_option(websocket::stream_base::decorator(decorate));
    c.tls_ws->text(true);
  } else {
    c.ws->set_option(websocket::stream_base::decorator(decorate));
    c.ws->text(true);
  }
  auto [hs_ec] = c.tls_ws ? co_await c.tls_ws->async_handshake(host, path, kTuple)
                          : co_await c.ws->async_handshake(host, path, kTuple);
  if (hs_ec) {
    c.last_error = "handshake: " + hs_ec.message();
    co_return false;
  }
  c.open = true;
  c.reader_running = true;
  shared.readers.fetch_add(1);
  asio::co_spawn(c.strand, read_loop(c, shared), asio::detached);
  co_return true;
}

// Waits until no call is in flight or the connection has ended. On the strand.
asio::awaitable<void> wait_answers(Conn& c) {
  while (c.in_flight > 0 && c.open) {
    c.wake.expires_at(Clock::time_point::max());
    auto [ec] = co_await c.wake.async_wait(kTuple);
    (void)ec;
  }
}

// --- message texts ----------------------------------------------------------------------

std::string call_text(std::uint64_t seq, std::string_view action, std::string_view payload) {
  std::string out = "[2,\"" + std::to_string(seq) + "\",\"";
  out += action;
  out += "\",";
  out += payload;
  out += ']';
  return out;
}

std::string boot_text(bool v201, std::uint64_t seq) {
  return v201 ? call_text(seq, "BootNotification",
                          R"({"reason":"PowerUp","chargingStation":{"model":"Load","vendorName":"Bench"}})")
              : call_text(seq, "BootNotification", R"({"chargePointVendor":"Bench","chargePointModel":"Load"})");
}

std::string authorize_tag_text(std::string_view tag, bool v201, std::uint64_t seq) {
  const std::string t(tag);
  return v201 ? call_text(seq, "Authorize", R"({"idToken":{"idToken":")" + t + R"(","type":"ISO14443"}})")
              : call_text(seq, "Authorize", R"({"idTag":")" + t + R"("})");
}

std::string authorize_text(bool v201, std::uint64_t seq) { return authorize_tag_text(kUnknownTag, v201, seq); }

std::string heartbeat_text(bool, std::uint64_t seq) { return call_text(seq, "Heartbeat", "{}"); }

// The same request in both versions: a vendor's message that the server answers without the
// database.
std::string data_transfer_text(bool, std::uint64_t seq) {
  return call_text(seq, "DataTransfer", R"({"vendorId":"Bench","messageId":"Load","data":"x"})");
}

std::string status_text(bool v201, std::uint64_t seq, int connector) {
  const std::string n = std::to_string(connector);
  return v201 ? call_text(seq, "StatusNotification",
                          R"({"timestamp":"2024-03-01T10:00:00Z","connectorStatus":"Available","evseId":)" + n +
                              R"(,"connectorId":1})")
              : call_text(seq, "StatusNotification",
                          R"({"connectorId":)" + n + R"(,"errorCode":"NoError","status":"Available"})");
}

// --- phases -------------------------------------------------------------------------------

struct Figures {
  double per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  std::uint64_t replies = 0;
  std::uint64_t errors = 0;
  std::uint64_t skipped = 0;
  std::size_t lost = 0;  // connections that ended during the run
  std::string first_error;
  double cpu_us_per_reply = 0;  // of the measured process over the window; 0 when unknown
};

double percentile_ms(std::vector<std::uint32_t>& v, double q) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(
      std::min<double>(static_cast<double>(v.size() - 1), std::floor(q * static_cast<double>(v.size()))));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k] / 1000.0;
}

// Runs `fn(conn)` on every connection's strand and waits for all of them.
void on_each(std::span<Conn* const> conns, const std::function<void(Conn&)>& fn) {
  std::atomic<std::size_t> done{0};
  for (Conn* c : conns) {
    asio::post(c->strand, [c, &fn, &done] {
      fn(*c);
      done.fetch_add(1);
    });
  }
  while (done.load() < conns.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void wait_drained(Phase& phase, std::size_t n) {
  const auto limit = Clock::now() + kDrainLimit;
  while (phase.drained.load() < n && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

Figures collect(std::span<Conn* const> conns, const Phase& phase, std::size_t open_before) {
  Figures f;
  std::vector<std::uint32_t> all;
  std::size_t open_after = 0;
  std::mutex m;
  on_each(conns, [&](Conn& c) {
    std::lock_guard lock(m);
    all.insert(all.end(), c.samples.begin(), c.samples.end());
    f.replies += c.replies;
    f.errors += c.errors;
    f.skipped += c.skipped;
    open_after += c.open;
    if (f.first_error.empty() && !c.last_error.empty()) f.first_error = c.last_error;
    c.samples.clear();
    c.replies = c.errors = c.skipped = 0;
    c.phase = nullptr;
  });
  f.lost = open_before - std::min(open_before, open_after);
  f.per_second = static_cast<double>(f.replies) / seconds_between(phase.from, phase.to);
  f.p50_ms = percentile_ms(all, 0.50);
  f.p99_ms = percentile_ms(all, 0.99);
  return f;
}

std::size_t count_open(std::span<Conn* const> conns) {
  std::atomic<std::size_t> n{0};
  on_each(conns, [&](Conn& c) { n.fetch_add(c.open); });
  return n.load();
}

// Closed loop: `depth` calls in flight on every connection for `seconds` after a warm-up.
// `cpu_pid`: the process whose CPU time over the measured window is divided by the replies.
Figures closed_loop(std::span<Conn* const> conns, std::size_t depth, double seconds,
                    std::function<std::string(bool, std::uint64_t)> make, pid_t cpu_pid) {
  const std::size_t open_before = count_open(conns);
  Phase phase;
  phase.mode = Mode::closed;
  phase.make = std::move(make);
  const auto warmup =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(1.0, seconds / 4)));
  phase.from = Clock::now() + warmup;
  phase.to = phase.from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  on_each(conns, [&](Conn& c) {
    c.phase = &phase;
    c.drained = false;
    if (!c.open) {
      mark_drained(c);
      return;
    }
    for (std::size_t i = 0; i < depth; ++i) send_call(c, Clock::now());
  });
  CpuWindow cpu(cpu_pid);
  std::this_thread::sleep_until(phase.from);
  cpu.begin();
  std::this_thread::sleep_until(phase.to);
  cpu.end();  // the window of the counted replies; the drain after it is not counted
  phase.stop.store(true);
  on_each(conns, [](Conn& c) { mark_drained(c); });
  wait_drained(phase, conns.size());
  Figures f = collect(conns, phase, open_before);
  f.cpu_us_per_reply = cpu.us_per_reply(f.replies);
  return f;
}

asio::awaitable<void> pace(Conn& c, Phase& phase, Clock::time_point first, Clock::duration interval) {
  asio::steady_timer timer(c.strand);
  for (auto at = first; at <= phase.to; at += interval) {
    timer.expires_at(at);
    auto [ec] = co_await timer.async_wait(kTuple);
    (void)ec;
    if (phase.stop.load() || !c.open) break;
    if (c.in_flight + 1 < kRing) {
      send_call(c, at);  // timed from the planned instant: a late send counts against the server
    } else {
      ++c.skipped;
    }
  }
  mark_drained(c);
}

// Open loop: every connection sends at its share of `rate`, staggered, for `seconds`.
Figures paced(std::span<Conn* const> conns, double rate, double seconds,
              std::function<std::string(bool, std::uint64_t)> make) {
  const std::size_t open_before = count_open(conns);
  Phase phase;
  phase.mode = Mode::paced;
  phase.make = std::move(make);
  const auto start = Clock::now() + std::chrono::milliseconds(100);
  const auto warmup =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(1.0, seconds / 4)));
  phase.from = start + warmup;
  phase.to = phase.from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const auto interval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(conns.size()) / std::max(rate, 1.0)));
  std::size_t i = 0;
  for (Conn* c : conns) {
    const auto first = start + interval * static_cast<long>(i++) / static_cast<long>(conns.size());
    asio::post(c->strand, [c, &phase, first, interval] {
      c->phase = &phase;
      c->drained = false;
      asio::co_spawn(c->strand, pace(*c, phase, first, interval), asio::detached);
    });
  }
  std::this_thread::sleep_until(phase.to);
  phase.stop.store(true);
  wait_drained(phase, conns.size());
  return collect(conns, phase, open_before);
}

// Per station: connect, boot, then one StatusNotification per connector (pipelined).
struct ScriptStats {
  std::atomic<std::size_t> finished{0};
  std::atomic<std::size_t> answered{0};
  std::atomic<std::size_t> refused{0};
  std::atomic<std::size_t> dropped{0};
  std::atomic<std::size_t> resumed{0};  // TLS sessions resumed
  std::atomic<std::uint64_t> errors{0};
  std::atomic<std::uint64_t> replies{0};
  std::atomic<std::int64_t> last_done_ns{0};
  std::mutex mutex;
  std::string first_error;
  void fail(std::atomic<std::size_t>& counter, const std::string& error) {
    counter.fetch_add(1);
    std::lock_guard lock(mutex);
    if (first_error.empty()) first_error = error;
  }
};

asio::awaitable<void> station_script(Conn& c, Shared& shared, std::size_t n, int connectors, Phase& phase,
                                     ScriptStats& stats, Clock::time_point t0) {
  if (!co_await open_conn(c, shared, n, "/ocpp/" + c.id)) {
    stats.fail(stats.refused, c.last_error);
    stats.finished.fetch_add(1);
    co_return;
  }
  c.phase = &phase;
  send_call(c, Clock::now());
  co_await wait_answers(c);
  // The boot's answer came after TLS 1.3's tickets: the session now resumes.
  if (c.tls_ws) c.session = TlsSession(SSL_get1_session(c.tls_ws->next_layer().native_handle()), SSL_SESSION_free);
  if (c.resumed) stats.resumed.fetch_add(1);
  for (int k = 1; k <= connectors && c.open; ++k) {
    const std::uint64_t seq = c.next_seq++;
    c.sent[seq % kRing] = Clock::now();
    ++c.in_flight;
    send(c, status_text(c.v201, seq, k));
  }
  co_await wait_answers(c);
  stats.errors.fetch_add(c.errors);
  stats.replies.fetch_add(c.replies);
  if (c.in_flight > 0 || !c.open) {
    stats.fail(stats.dropped, c.last_error.empty() ? "closed by the server" : c.last_error);
  } else {
    stats.answered.fetch_add(1);
    const std::int64_t at = (Clock::now() - t0).count();
    std::int64_t prev = stats.last_done_ns.load();
    while (prev < at && !stats.last_done_ns.compare_exchange_weak(prev, at)) {
    }
  }
  c.samples.clear();
  c.replies = 0;
  c.phase = nullptr;
  stats.finished.fetch_add(1);
}

// Runs the station script over `conns`, at most `concurrency` stations at a time.
// Returns seconds from the start until the last station was fully answered.
double run_scripts(Conns& conns, Shared& shared, int connectors, std::size_t concurrency, ScriptStats& stats) {
  Phase phase;
  phase.mode = Mode::script;
  phase.make = boot_text;
  phase.from = Clock::now();
  const auto t0 = Clock::now();
  std::size_t started = 0;
  while (started < conns.size()) {
    while (started - stats.finished.load() >= concurrency) std::this_thread::sleep_for(std::chrono::microseconds(200));
    Conn& c = *conns[started];
    asio::co_spawn(c.strand, station_script(c, shared, started, connectors, phase, stats, t0), asio::detached);
    ++started;
  }
  while (stats.finished.load() < conns.size()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return static_cast<double>(stats.last_done_ns.load()) / 1e9;
}

void close_all(std::span<Conn* const> conns, Shared& shared) {
  for (Conn* c : conns) {
    asio::post(c->strand, [c] {
      if (!c->open) return;
      auto closer = [](Conn& conn) -> asio::awaitable<void> {
        auto [ec] = conn.tls_ws ? co_await conn.tls_ws->async_close(websocket::close_code::normal, kTuple)
                                : co_await conn.ws->async_close(websocket::close_code::normal, kTuple);
        (void)ec;
      };
      asio::co_spawn(c->strand, closer(*c), asio::detached);
    });
  }
  const auto limit = Clock::now() + std::chrono::seconds(30);
  while (shared.readers.load() > 0 && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// --- storage baseline --------------------------------------------------------------------

struct SqliteBaseline {
  double per_second = 0;
  std::string error;
};

// Single-row autocommit UPDATEs for `seconds` on a fresh file in `dir`, opened by the
// server's own connection code (so the same journal mode, synchronous level, busy
// time-out and foreign-key setting).
SqliteBaseline sqlite_updates(const fs::path& dir, double seconds) {
  SqliteBaseline out;
  const fs::path file = dir / "baseline.db";
  auto c = radu::db::Connection::open(file.string(), radu::db::OpenMode::ReadWriteCreate);
  if (!c) {
    out.error = c.error().message();
    return out;
  }
  constexpr int kRows = 1000;
  auto run = [&](std::string_view sql, std::vector<radu::db::Value> params = {}) {
    auto r = c->execute(sql, params);
    if (!r && out.error.empty()) out.error = r.error().message();
    return r.has_value();
  };
  run("CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, n INTEGER NOT NULL, at TEXT NOT NULL)");
  run("BEGIN");
  for (int i = 1; i <= kRows; ++i) {
    run("INSERT INTO bench_rows (id, n, at) VALUES (?, 0, '')", {radu::db::Value(std::int64_t{i})});
  }
  run("COMMIT");
  std::mt19937 rng(7);
  std::uint64_t done = 0;
  const auto t0 = Clock::now();
  const auto end = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (Clock::now() < end && out.error.empty()) {
    const std::int64_t id = static_cast<std::int64_t>(rng() % kRows) + 1;
    if (run("UPDATE bench_rows SET n = n + 1, at = ? WHERE id = ?",
            {radu::db::Value(std::string("2024-03-01T10:00:00Z")), radu::db::Value(id)})) {
      ++done;
    }
  }
  out.per_second = static_cast<double>(done) / seconds_between(t0, Clock::now());
  return out;
}

// --- row writes ----------------------------------------------------------------------------

// Counts the rows the server writes, in SQLite itself: AFTER INSERT, UPDATE and DELETE
// triggers on every table of the server's database add one to a counter row. Installed
// only around a calibration run, so the measured storm runs without them.
class RowWriteCounter {
 public:
  explicit RowWriteCounter(const fs::path& db) {
    auto c = radu::db::Connection::open(db.string(), radu::db::OpenMode::ReadWrite);
    if (!c) {
      error_ = c.error().message();
      return;
    }
    conn_.emplace(std::move(*c));
    std::vector<std::string> tables;
    auto listed = conn_->query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", {},
                               [&](const radu::db::Row& row) -> std::expected<void, radu::db::DbError> {
                                 tables.push_back(row.text(0));
                                 return {};
                               });
    if (!listed) {
      error_ = listed.error().message();
      return;
    }
    exec("CREATE TABLE bench_row_writes (n INTEGER NOT NULL)");
    exec("INSERT INTO bench_row_writes (n) VALUES (0)");
    for (const auto& table : tables) {
      for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
        const std::string name = "bench_count_" + table + "_" + event;
        exec("CREATE TRIGGER \"" + name + "\" AFTER " + event + " ON \"" + table +
             "\" BEGIN UPDATE bench_row_writes SET n = n + 1; END");
        triggers_.push_back(name);
      }
    }
  }
  ~RowWriteCounter() {
    if (!conn_) return;
    for (const auto& name : triggers_) (void)conn_->execute("DROP TRIGGER IF EXISTS \"" + name + "\"", {});
    (void)conn_->execute("DROP TABLE IF EXISTS bench_row_writes", {});
  }
  RowWriteCounter(const RowWriteCounter&) = delete;
  RowWriteCounter& operator=(const RowWriteCounter&) = delete;

  const std::string& error() const { return error_; }
  std::optional<std::int64_t> count() {
    if (!conn_ || !error_.empty()) return std::nullopt;
    std::optional<std::int64_t> n;
    auto r = conn_->query("SELECT n FROM bench_row_writes", {},
                          [&](const radu::db::Row& row) -> std::expected<void, radu::db::DbError> {
                            n = row.int64(0);
                            return {};
                          });
    if (!r) return std::nullopt;
    return n;
  }

 private:
  void exec(const std::string& sql) {
    if (!error_.empty()) return;
    if (auto r = conn_->execute(sql, {}); !r) error_ = r.error().message();
  }
  std::optional<radu::db::Connection> conn_;
  std::vector<std::string> triggers_;
  std::string error_;
};

// --- reporting ---------------------------------------------------------------------------

std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

void print_line(std::string_view name, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string line(name);
  line.resize(std::max<std::size_t>(line.size(), 11), ' ');
  for (const auto& [k, v] : fields) line += " " + k + "=" + v;
  std::cout << line << std::endl;
}

std::string verdict(bool met) { return met ? "met" : "MISSED"; }

std::vector<Conn*> first(Conns& conns, std::size_t n) {
  std::vector<Conn*> out;
  for (std::size_t i = 0; i < n && i < conns.size(); ++i) out.push_back(conns[i].get());
  return out;
}

Conns make_stations(asio::io_context& ioc, std::size_t n, std::size_t from = 0) {
  Conns out;
  out.reserve(n);
  for (std::size_t i = from; i < from + n; ++i) {
    out.push_back(std::make_unique<Conn>(ioc, "BENCH-" + std::to_string(i), i % 2 == 1));
  }
  return out;
}

void raise_fd_limit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
}

// A baseline server (the echo server or its reading twin) started for one closed loop on
// `o.read_conns` connections of its own, then stopped.
struct BaselineRuns {
  asio::io_context& ioc;
  std::vector<Conns>& graveyard;
  const Options& o;
  unsigned server_threads;
  std::deque<Shared> targets{};  // outlive the connections' readers

  Figures run(const std::string& binary, std::string_view name, std::vector<std::string> extra, std::size_t reply16,
              std::size_t reply201, std::function<std::string(bool, std::uint64_t)> make) {
    Figures out;
    const unsigned short port = free_port();
    std::vector<std::string> args{"--port",    std::to_string(port),    "--threads",  std::to_string(server_threads),
                                  "--reply16", std::to_string(reply16), "--reply201", std::to_string(reply201)};
    args.insert(args.end(), extra.begin(), extra.end());
    Child child(binary, args, {});
    if (!child.wait_for("listening", std::chrono::seconds(10))) {
      std::cerr << "ocpp_load: the " << name << " did not start:\n" << child.tail(20);
      return out;
    }
    Shared& shared = targets.emplace_back(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    Conns& conns = graveyard.emplace_back(make_stations(ioc, o.read_conns));
    std::atomic<std::size_t> tried{0};
    for (std::size_t i = 0; i < conns.size(); ++i) {
      Conn& c = *conns[i];
      auto opener = [](Conn& conn, Shared& sh, std::size_t n, std::atomic<std::size_t>& all) -> asio::awaitable<void> {
        (void)co_await open_conn(conn, sh, n, "/ocpp/" + conn.id);
        all.fetch_add(1);
      };
      asio::co_spawn(c.strand, opener(c, shared, i, tried), asio::detached);
      while (i - tried.load() >= kBootConcurrency) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    while (tried.load() < conns.size()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto view = first(conns, conns.size());
    out = closed_loop(view, o.depth, o.seconds, std::move(make), child.pid());
    close_all(view, shared);
    child.stop();
    return out;
  }
};

// Stores the benchmark's known tags in the server's database: one Blocked (its Authorize
// only reads) and one Accepted (its Authorize also writes the last use).
std::string store_known_tags(const fs::path& db) {
  auto c = radu::db::Connection::open(db.string(), radu::db::OpenMode::ReadWrite);
  if (!c) return c.error().message();
  for (auto [tag, status] : {std::pair{kBlockedTag, "Blocked"}, std::pair{kAcceptedTag, "Accepted"}}) {
    auto r = c->execute(
        "INSERT OR REPLACE INTO id_tags (id_tag, status, is_active, created_at, updated_at) "
        "VALUES (?, ?, 1, '2024-03-01T10:00:00+00:00', '2024-03-01T10:00:00+00:00')",
        std::vector<radu::db::Value>{radu::db::Value(tag), radu::db::Value(status)});
    if (!r) return r.error().message();
  }
  return {};
}

// --- the reconnect storm with station passwords ---------------------------------------

std::string bench_station_key(std::size_t n) { return "bench-station-key-" + std::to_string(n) + "-0123456789"; }

// One server run of the auth_storm step: started on the settings in `dir` (its database
// already there or created), every station of `conns` connecting at once, then stopped.
struct AuthStormRun {
  bool started = false;
  double seconds = 0;
  double cpu_s = 0;
  std::size_t answered = 0;
  std::size_t refused = 0;
  std::size_t dropped = 0;
  std::string first_error;
};

AuthStormRun auth_storm_run(const Options& o, asio::io_context& ioc, std::deque<Shared>& targets, Conns& conns,
                            const fs::path& dir, std::string_view mode) {
  AuthStormRun out;
  const unsigned short ws_port = free_port();
  const unsigned short api_port = free_port();
  {
    std::ofstream cfg(dir / "config.toml");
    cfg << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << api_port
        << "\nws_host = \"127.0.0.1\"\nws_port = " << ws_port << "\n\n[database.sqlite]\npath = \""
        << (dir / "ocpp.db").string()
        << "\"\n\n[admin]\npassword = \"bench-admin-password\"\n\n[logging]\nlevel = \"warn\"\n\n"
        << "[rate_limit]\nws_connections_per_minute = 4000000000\n\n[ws_auth]\nmode = \"" << mode << "\"\n";
  }
  Child child(o.server, {"--config", (dir / "config.toml").string()},
              {{"RADU_LOG", "warn"}, {"HOME", dir.string()}, {"XDG_CONFIG_HOME", dir.string()}});
  for (int i = 0; i < 600 && !out.started; ++i) {
    boost::system::error_code ec;
    asio::io_context probe_io;
    tcp::socket probe(probe_io);
    probe.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), ws_port), ec);
    out.started = !ec;
    if (!out.started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!out.started) {
    std::cerr << "ocpp_load: radu-server (ws_auth " << mode << ") did not start:\n" << child.tail(40);
    return out;
  }
  Shared& shared = targets.emplace_back(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), ws_port));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ScriptStats stats;
  CpuWindow cpu(child.pid());
  cpu.begin();
  out.seconds = run_scripts(conns, shared, o.connectors, conns.size(), stats);
  cpu.end();
  if (cpu.start && cpu.stop) out.cpu_s = *cpu.stop - *cpu.start;
  out.answered = stats.answered.load();
  out.refused = stats.refused.load();
  out.dropped = stats.dropped.load();
  out.first_error = stats.first_error;
  auto view = first(conns, conns.size());
  close_all(view, shared);
  child.stop();
  return out;
}

// A new folder /tmp/radu-ocpp-<name>-XXXXXX; nothing (and a line naming `purpose`) when
// none can be made.
std::optional<fs::path> new_temp_folder(std::string_view name, std::string_view purpose) {
  std::string pattern = "/tmp/radu-ocpp-" + std::string(name) + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "ocpp_load: cannot create a temporary folder" << purpose << std::endl;
    return std::nullopt;
  }
  return fs::path(pattern);
}

// The storm of `o.storm` stations right after a start, with station passwords (mode
// basic, each password stored in the form the REST route stores) and without station
// authentication (mode none), over one database in which every station is registered
// with its connectors; prints the ratio of the two times.
void auth_storm_step(const Options& o, asio::io_context& ioc, std::vector<Conns>& graveyard) {
  const auto made = new_temp_folder("auth-storm", " for the auth storm");
  if (!made) return;
  const fs::path dir = *made;
  std::deque<Shared> targets;
  // Registers the stations (and their connectors) once, without authentication.
  Conns& prepare = graveyard.emplace_back(make_stations(ioc, o.storm));
  const AuthStormRun prepared = auth_storm_run(o, ioc, targets, prepare, dir, "none");
  std::string failed;
  if (prepared.started && prepared.answered == o.storm) {
    auto c = radu::db::Connection::open((dir / "ocpp.db").string(), radu::db::OpenMode::ReadWrite);
    if (!c) {
      failed = c.error().message();
    } else {
      (void)c->execute("BEGIN", {});
      for (std::size_t i = 0; i < o.storm && failed.empty(); ++i) {
        auto hash = radu::crypto::hash_station_secret(bench_station_key(i));
        if (!hash) {
          failed = hash.error().text;
          break;
        }
        auto r = c->execute(
            "UPDATE charge_points SET password_hash = ? WHERE id = ?",
            std::vector<radu::db::Value>{radu::db::Value(*hash), radu::db::Value("BENCH-" + std::to_string(i))});
        if (!r) failed = r.error().message();
      }
      if (auto r = c->execute("COMMIT", {}); !r && failed.empty()) failed = r.error().message();
    }
  } else {
    failed = "registering the stations: answered " + std::to_string(prepared.answered) + " of " +
             std::to_string(o.storm) + " (" + prepared.first_error + ")";
  }
  if (!failed.empty()) {
    std::cerr << "ocpp_load: preparing the auth storm failed: " << failed << std::endl;
    if (!o.keep) fs::remove_all(dir);
    return;
  }

  Conns& plain = graveyard.emplace_back(make_stations(ioc, o.storm));
  const AuthStormRun none = auth_storm_run(o, ioc, targets, plain, dir, "none");
  Conns& keyed = graveyard.emplace_back(make_stations(ioc, o.storm));
  for (std::size_t i = 0; i < keyed.size(); ++i) keyed[i]->password = bench_station_key(i);
  const AuthStormRun basic = auth_storm_run(o, ioc, targets, keyed, dir, "basic");

  const double ratio = none.seconds > 0 ? basic.seconds / none.seconds : 0;
  const bool clean = none.answered == o.storm && basic.answered == o.storm;
  print_line("auth_storm", {{"stations", std::to_string(o.storm)},
                            {"connectors", std::to_string(o.connectors)},
                            {"no_auth_s", fixed(none.seconds, 2)},
                            {"basic_s", fixed(basic.seconds, 2)},
                            {"ratio", fixed(ratio, 3)},
                            {"target", "<=3"},
                            {"no_auth_cpu_s", fixed(none.cpu_s, 2)},
                            {"basic_cpu_s", fixed(basic.cpu_s, 2)},
                            {"answered", std::to_string(none.answered) + "/" + std::to_string(basic.answered)},
                            {"refused", std::to_string(none.refused) + "/" + std::to_string(basic.refused)},
                            {"dropped", std::to_string(none.dropped) + "/" + std::to_string(basic.dropped)},
                            {"verdict", verdict(clean && ratio > 0 && ratio <= 3.0)}});
  if (!clean) {
    std::cout << "  auth_storm: first_error=\"" << (basic.first_error.empty() ? none.first_error : basic.first_error)
              << "\"" << std::endl;
  }
  if (!o.keep) fs::remove_all(dir);
}

// --- the reconnect storm and the read path over TLS ---------------------------------------

// One server's share of the tls steps.
struct TlsCostRun {
  bool started = false;
  struct Storm {
    double seconds = 0;
    double cpu_s = 0;         // the server's
    double client_cpu_s = 0;  // this process's
    std::size_t answered = 0;
    std::size_t refused = 0;
    std::size_t dropped = 0;
    std::size_t resumed = 0;
  };
  Storm first;      // every station's first connection (full handshakes)
  Storm again;      // the reconnect (over TLS offering the first connection's session)
  Storm full;       // over TLS: the reconnect without a session
  Figures read;     // the read path's closed loop
  std::string first_error;
};

TlsCostRun::Storm tls_cost_storm(Conns& conns, Shared& shared, const Options& o, pid_t server, std::string& error) {
  TlsCostRun::Storm out;
  ScriptStats stats;
  CpuWindow cpu(server);
  CpuWindow client(::getpid());
  cpu.begin();
  client.begin();
  out.seconds = run_scripts(conns, shared, o.connectors, conns.size(), stats);
  cpu.end();
  client.end();
  if (cpu.start && cpu.stop) out.cpu_s = *cpu.stop - *cpu.start;
  if (client.start && client.stop) out.client_cpu_s = *client.stop - *client.start;
  out.answered = stats.answered.load();
  out.refused = stats.refused.load();
  out.dropped = stats.dropped.load();
  out.resumed = stats.resumed.load();
  if (error.empty()) error = stats.first_error;
  return out;
}

// A server started on `dir`'s settings for `name` (its own database), the station listener
// over TLS when `client` is given; the storms and the read loop of the tls steps on it.
TlsCostRun tls_cost_run(const Options& o, asio::io_context& ioc, std::deque<Shared>& targets,
                        std::vector<Conns>& graveyard, const fs::path& dir, const radu::test::CertFolder& certs,
                        asio::ssl::context* client) {
  TlsCostRun out;
  const std::string name = client != nullptr ? "tls" : "plain";
  const unsigned short ws_port = free_port();
  const unsigned short api_port = free_port();
  const fs::path config = dir / (name + ".toml");
  {
    std::ofstream cfg(config);
    cfg << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << api_port
        << "\nws_host = \"127.0.0.1\"\nws_port = " << ws_port << "\n\n[database.sqlite]\npath = \""
        << (dir / (name + ".db")).string()
        << "\"\n\n[admin]\npassword = \"bench-admin-password\"\n\n[logging]\nlevel = \"warn\"\n\n"
        << "[rate_limit]\nws_connections_per_minute = 4000000000\n";
    if (client != nullptr) {
      cfg << "\n[tls]\ncert_file = \"" << certs.pem("server") << "\"\nkey_file = \"" << certs.key("server")
          << "\"\nws = true\n";
    }
  }
  Child child(o.server, {"--config", config.string()},
              {{"RADU_LOG", "warn"}, {"HOME", dir.string()}, {"XDG_CONFIG_HOME", dir.string()}});
  for (int i = 0; i < 600 && !out.started; ++i) {
    boost::system::error_code ec;
    asio::io_context probe_io;
    tcp::socket probe(probe_io);
    probe.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), ws_port), ec);
    out.started = !ec;
    if (!out.started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!out.started) {
    std::cerr << "ocpp_load: radu-server (" << name << ") did not start:\n" << child.tail(40);
    return out;
  }
  Shared& shared = targets.emplace_back(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), ws_port));
  shared.tls = client;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Conns& conns = graveyard.emplace_back(make_stations(ioc, o.storm));
  auto all = first(conns, conns.size());
  out.first = tls_cost_storm(conns, shared, o, child.pid(), out.first_error);
  // The read path on stations that stay connected from their first connection.
  auto readers = first(conns, std::min(o.read_conns, conns.size()));
  out.read = closed_loop(readers, o.depth, o.seconds, authorize_text, child.pid());
  if (out.first_error.empty()) out.first_error = out.read.first_error;
  close_all(all, shared);
  std::this_thread::sleep_for(kDebouncePause);
  shared.resume = true;
  out.again = tls_cost_storm(conns, shared, o, child.pid(), out.first_error);
  close_all(all, shared);
  if (client != nullptr) {
    std::this_thread::sleep_for(kDebouncePause);
    shared.resume = false;
    out.full = tls_cost_storm(conns, shared, o, child.pid(), out.first_error);
    close_all(all, shared);
  }
  child.stop();
  return out;
}

// The tls_storm and tls_read lines: the same steps on a server in the clear and on one
// whose station listener speaks TLS (a certificate for 127.0.0.1 made here, ECDSA P-256).
void tls_step(const Options& o, asio::io_context& ioc, std::vector<Conns>& graveyard) {
  const auto made = new_temp_folder("tls", " for the TLS steps");
  if (!made) return;
  const fs::path dir = *made;
  radu::test::CertFolder certs(dir);
  const auto ca = certs.authority("bench-ca");
  certs.issue(ca, "server", "localhost", {.server = true});
  asio::ssl::context client(asio::ssl::context::tls_client);
  client.load_verify_file(certs.pem("bench-ca"));
  client.set_verify_mode(asio::ssl::verify_peer);

  std::deque<Shared> targets;
  const TlsCostRun plain = tls_cost_run(o, ioc, targets, graveyard, dir, certs, nullptr);
  const TlsCostRun tls = tls_cost_run(o, ioc, targets, graveyard, dir, certs, &client);
  if (!plain.started || !tls.started) {
    if (!o.keep) fs::remove_all(dir);
    return;
  }
  const auto ratio = [](double a, double b) { return b > 0 ? fixed(a / b, 2) : std::string("0"); };
  const auto counts = [](const TlsCostRun::Storm& s) {
    return std::to_string(s.answered) + "/" + std::to_string(s.refused) + "/" + std::to_string(s.dropped);
  };
  const bool clean = plain.first.answered == o.storm && plain.again.answered == o.storm &&
                     tls.first.answered == o.storm && tls.again.answered == o.storm && tls.full.answered == o.storm;
  print_line("tls_storm", {{"stations", std::to_string(o.storm)},
                           {"connectors", std::to_string(o.connectors)},
                           {"plain_s", fixed(plain.again.seconds, 2)},
                           {"tls_resumed_s", fixed(tls.again.seconds, 2)},
                           {"tls_full_s", fixed(tls.full.seconds, 2)},
                           {"resumed", std::to_string(tls.again.resumed) + "/" + std::to_string(o.storm)},
                           {"resumed_vs_plain", ratio(tls.again.seconds, plain.again.seconds)},
                           {"full_vs_plain", ratio(tls.full.seconds, plain.again.seconds)},
                           {"plain_cpu_s", fixed(plain.again.cpu_s, 2)},
                           {"tls_resumed_cpu_s", fixed(tls.again.cpu_s, 2)},
                           {"tls_full_cpu_s", fixed(tls.full.cpu_s, 2)},
                           {"resumed_cpu_vs_plain", ratio(tls.again.cpu_s, plain.again.cpu_s)},
                           {"full_cpu_vs_plain", ratio(tls.full.cpu_s, plain.again.cpu_s)},
                           {"client_cpu_s", fixed(plain.again.client_cpu_s, 2) + "/" +
                                                fixed(tls.again.client_cpu_s, 2) + "/" +
                                                fixed(tls.full.client_cpu_s, 2)},
                           {"first_plain_s", fixed(plain.first.seconds, 2)},
                           {"first_tls_s", fixed(tls.first.seconds, 2)},
                           {"answered_refused_dropped", counts(plain.again) + " " + counts(tls.again) + " " +
                                                            counts(tls.full)},
                           {"complete", clean ? "yes" : "no"}});
  print_line("tls_read", {{"conns", std::to_string(std::min(o.read_conns, o.storm))},
                          {"depth", std::to_string(o.depth)},
                          {"plain_per_s", fixed(plain.read.per_second, 0)},
                          {"tls_per_s", fixed(tls.read.per_second, 0)},
                          {"rate_ratio", ratio(tls.read.per_second, plain.read.per_second)},
                          {"plain_p50_ms", fixed(plain.read.p50_ms, 3)},
                          {"tls_p50_ms", fixed(tls.read.p50_ms, 3)},
                          {"plain_cpu_us_per_reply", fixed(plain.read.cpu_us_per_reply, 2)},
                          {"tls_cpu_us_per_reply", fixed(tls.read.cpu_us_per_reply, 2)},
                          {"cpu_ratio", ratio(tls.read.cpu_us_per_reply, plain.read.cpu_us_per_reply)},
                          {"call_errors", std::to_string(plain.read.errors) + "/" + std::to_string(tls.read.errors)},
                          {"lost_conns", std::to_string(plain.read.lost) + "/" + std::to_string(tls.read.lost)}});
  if (!clean) {
    std::cout << "  tls: first_error=\"" << (tls.first_error.empty() ? plain.first_error : tls.first_error) << "\""
              << std::endl;
  }
  if (!o.keep) fs::remove_all(dir);
}

int run(const Options& o) {
  raise_fd_limit();
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  const std::size_t fds_needed = o.stations + o.read_conns + 200;
  if (lim.rlim_cur < fds_needed) {
    std::cerr << "ocpp_load: the descriptor limit " << lim.rlim_cur << " is below the " << fds_needed
              << " this run needs; raise it (ulimit -n) or use fewer stations" << std::endl;
    return 2;
  }

  const auto made = new_temp_folder("load", "");
  if (!made) return 1;
  const fs::path dir = *made;
  const unsigned short ws_port = free_port();
  const unsigned short api_port = free_port();
  const unsigned server_threads = std::max(2u, std::thread::hardware_concurrency());
  {
    std::ofstream cfg(dir / "config.toml");
    cfg << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << api_port
        << "\nws_host = \"127.0.0.1\"\nws_port = " << ws_port << "\n\n[database.sqlite]\npath = \""
        << (dir / "ocpp.db").string()
        << "\"\n\n[admin]\npassword = \"bench-admin-password\"\n\n[logging]\nlevel = \"warn\"\n\n"
        << "[rate_limit]\nws_connections_per_minute = 4000000000\n";
  }

  std::cout << "ocpp_load stations=" << o.stations << " read_conns=" << o.read_conns << " depth=" << o.depth
            << " write_conns=" << o.write_conns << " write_depth=" << o.write_depth << " storm=" << o.storm
            << " connectors=" << o.connectors << " seconds=" << o.seconds << " client_threads=" << o.threads
            << " server_threads=" << server_threads << " cores=" << std::thread::hardware_concurrency()
            << " folder=" << dir.string() << std::flush;

  asio::io_context ioc(static_cast<int>(o.threads));
  auto work = asio::make_work_guard(ioc);
  // Connections outlive every coroutine that may still refer to them.
  std::vector<Conns> graveyard;
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < o.threads; ++i) pool.emplace_back([&ioc] { ioc.run(); });
  int exit_code = 0;

  auto server =
      std::make_unique<Child>(o.server, std::vector<std::string>{"--config", (dir / "config.toml").string()},
                              std::map<std::string, std::string>{
                                  {"RADU_LOG", "warn"}, {"HOME", dir.string()}, {"XDG_CONFIG_HOME", dir.string()}});
  // At warn the start-up line is not printed: wait for the port instead.
  bool up = false;
  for (int i = 0; i < 600 && !up; ++i) {
    boost::system::error_code ec;
    asio::io_context probe_io;
    tcp::socket s(probe_io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), ws_port), ec);
    up = !ec;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!up) {
    std::cout << std::endl;
    std::cerr << "ocpp_load: radu-server did not start:\n" << server->tail(40);
    work.reset();
    ioc.stop();
    for (auto& t : pool) t.join();
    if (!o.keep) fs::remove_all(dir);
    return 1;
  }
  std::cout << " server_pid=" << server->pid() << std::endl;
  Shared shared{ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), ws_port)};
  BaselineRuns baseline{ioc, graveyard, o, server_threads};
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  server->mark();

  // 4. idle memory
  const long rss_before = rss_kib(server->pid());
  Conns stations = make_stations(ioc, o.stations);
  ScriptStats boot_stats;
  const double boot_s = run_scripts(stations, shared, 0, kBootConcurrency, boot_stats);
  std::this_thread::sleep_for(kIdleSettle);
  const long rss_after = rss_kib(server->pid());
  const double kib_per_conn = static_cast<double>(rss_after - rss_before) / static_cast<double>(o.stations);
  print_line("memory", {{"stations", std::to_string(o.stations)},
                        {"booted", std::to_string(boot_stats.answered.load())},
                        {"boot_s", fixed(boot_s, 2)},
                        {"rss_before_kib", std::to_string(rss_before)},
                        {"rss_after_kib", std::to_string(rss_after)},
                        {"kib_per_connection", fixed(kib_per_conn, 2)},
                        {"target", "<=10"},
                        {"verdict", verdict(kib_per_conn <= 10.0)}});
  if (boot_stats.answered.load() != o.stations) {
    std::cout << "  boot: refused=" << boot_stats.refused.load() << " dropped=" << boot_stats.dropped.load()
              << " first_error=\"" << boot_stats.first_error << "\"" << std::endl;
  }

  // CPU per reply of the read and write paths (0 when the step did not run).
  double read_cpu = 0;
  double echo_cpu = 0;
  double read_vs_echo = 0;
  double write_cpu = 0;
  std::optional<Figures> unknown_read;  // the read step's server figures: Authorize of the unknown tag
  std::size_t unknown_reply16 = 0;
  std::size_t unknown_reply201 = 0;

  // 1. read path, beside the echo server
  if (o.read) {
    auto readers = first(stations, o.read_conns);
    Figures read = closed_loop(readers, o.depth, o.seconds, authorize_text, server->pid());
    const double half_rate = read.per_second / 2;
    Figures half = paced(readers, half_rate, o.seconds, authorize_text);
    const std::size_t server_warn_read = server->count_since_mark(" WARN ");
    const std::size_t server_error_read = server->count_since_mark("ERROR");

    // The real replies' payload sizes, for the echo server to match.
    std::atomic<std::size_t> reply16{0};
    std::atomic<std::size_t> reply201{0};
    on_each(readers, [&](Conn& c) { (c.v201 ? reply201 : reply16).store(c.reply_payload); });
    const Figures echo = baseline.run(o.echo, "echo server", {}, reply16.load(), reply201.load(), authorize_text);
    unknown_read = read;
    unknown_reply16 = reply16.load();
    unknown_reply201 = reply201.load();
    const double read_ratio = echo.per_second > 0 ? read.per_second / echo.per_second : 0;
    read_cpu = read.cpu_us_per_reply;
    echo_cpu = echo.cpu_us_per_reply;
    read_vs_echo = read_ratio;
    print_line("read_path", {{"conns", std::to_string(readers.size())},
                             {"depth", std::to_string(o.depth)},
                             {"replies_per_s", fixed(read.per_second, 0)},
                             {"p50_ms", fixed(read.p50_ms, 3)},
                             {"p99_ms", fixed(read.p99_ms, 3)},
                             {"echo_baseline_per_s", fixed(echo.per_second, 0)},
                             {"echo_p50_ms", fixed(echo.p50_ms, 3)},
                             {"echo_p99_ms", fixed(echo.p99_ms, 3)},
                             {"ratio", fixed(read_ratio, 3)},
                             {"target", ">=0.25"},
                             {"cpu_us_per_reply", fixed(read.cpu_us_per_reply, 2)},
                             {"echo_cpu_us_per_reply", fixed(echo.cpu_us_per_reply, 2)},
                             {"call_errors", std::to_string(read.errors)},
                             {"lost_conns", std::to_string(read.lost)},
                             {"verdict", verdict(read_ratio >= 0.25 && read.lost == 0)}});
    print_line("read_half", {{"rate_per_s", fixed(half_rate, 0)},
                             {"replies_per_s", fixed(half.per_second, 0)},
                             {"p50_ms", fixed(half.p50_ms, 3)},
                             {"p99_ms", fixed(half.p99_ms, 3)},
                             {"target_p99_ms", "<20"},
                             {"skipped", std::to_string(half.skipped)},
                             {"server_warn", std::to_string(server_warn_read)},
                             {"server_error", std::to_string(server_error_read)},
                             {"verdict", verdict(half.p99_ms < 20.0 && half.lost == 0)}});
  }

  // 1a. DataTransfer, beside the echo server: the connection's own cost per message
  if (o.data_transfer) {
    server->mark();
    auto readers = first(stations, o.read_conns);
    const Figures srv = closed_loop(readers, o.depth, o.seconds, data_transfer_text, server->pid());
    std::atomic<std::size_t> d16{0};
    std::atomic<std::size_t> d201{0};
    on_each(readers, [&](Conn& c) { (c.v201 ? d201 : d16).store(c.reply_payload); });
    const Figures echo = baseline.run(o.echo, "echo server", {}, d16.load(), d201.load(), data_transfer_text);
    const double cpu_ratio = echo.cpu_us_per_reply > 0 ? srv.cpu_us_per_reply / echo.cpu_us_per_reply : 0;
    const double rate_ratio = echo.per_second > 0 ? srv.per_second / echo.per_second : 0;
    print_line("data_transfer", {{"conns", std::to_string(readers.size())},
                                 {"depth", std::to_string(o.depth)},
                                 {"replies_per_s", fixed(srv.per_second, 0)},
                                 {"p50_ms", fixed(srv.p50_ms, 3)},
                                 {"p99_ms", fixed(srv.p99_ms, 3)},
                                 {"echo_baseline_per_s", fixed(echo.per_second, 0)},
                                 {"rate_ratio", fixed(rate_ratio, 3)},
                                 {"cpu_us_per_reply", fixed(srv.cpu_us_per_reply, 2)},
                                 {"echo_cpu_us_per_reply", fixed(echo.cpu_us_per_reply, 2)},
                                 {"cpu_ratio", fixed(cpu_ratio, 2)},
                                 {"target_cpu", "<=0.8"},
                                 {"call_errors", std::to_string(srv.errors)},
                                 {"lost_conns", std::to_string(srv.lost)},
                                 {"server_warn", std::to_string(server->count_since_mark(" WARN "))},
                                 {"server_error", std::to_string(server->count_since_mark("ERROR"))},
                                 {"verdict", verdict(cpu_ratio > 0 && cpu_ratio <= 0.8 && srv.lost == 0 &&
                                                     srv.errors == 0)}});
  }

  // 1b. Authorize, beside the read baseline
  if (o.authorize) {
    if (const std::string failed = store_known_tags(dir / "ocpp.db"); !failed.empty()) {
      std::cerr << "ocpp_load: storing the known tags failed: " << failed << std::endl;
    }
    // The Accepted tag's answer also stamps the tag's last use, which the baseline does
    // not: that write is off the answer's path (queued, one per tag per write batch), so
    // it has a looser CPU bound and a rate bound of its own.
    struct Case {
      std::string_view name;
      std::string_view tag;
      double max_cpu_ratio;
      double min_rate_ratio;  // 0: none
    };
    auto readers = first(stations, o.read_conns);
    for (const Case& k : {Case{"unknown", kUnknownTag, 1.2, 0}, Case{"known", kBlockedTag, 1.2, 0},
                          Case{"accepted", kAcceptedTag, 1.3, 0.8}}) {
      auto make = [tag = k.tag](bool v201, std::uint64_t seq) { return authorize_tag_text(tag, v201, seq); };
      Figures srv;
      std::size_t r16 = 0;
      std::size_t r201 = 0;
      if (k.tag == kUnknownTag && unknown_read) {
        srv = *unknown_read;
        r16 = unknown_reply16;
        r201 = unknown_reply201;
      } else {
        server->mark();
        srv = closed_loop(readers, o.depth, o.seconds, make, server->pid());
        std::atomic<std::size_t> s16{0};
        std::atomic<std::size_t> s201{0};
        on_each(readers, [&](Conn& c) { (c.v201 ? s201 : s16).store(c.reply_payload); });
        r16 = s16.load();
        r201 = s201.load();
      }
      const Figures base =
          baseline.run(o.reader, "read baseline", {"--db", (dir / "ocpp.db").string()}, r16, r201, make);
      const double cpu_ratio = base.cpu_us_per_reply > 0 ? srv.cpu_us_per_reply / base.cpu_us_per_reply : 0;
      const double rate_ratio = base.per_second > 0 ? srv.per_second / base.per_second : 0;
      std::vector<std::pair<std::string, std::string>> fields{
          {"case", std::string(k.name)},
          {"tag", std::string(k.tag)},
          {"replies_per_s", fixed(srv.per_second, 0)},
          {"p50_ms", fixed(srv.p50_ms, 3)},
          {"cpu_us_per_reply", fixed(srv.cpu_us_per_reply, 2)},
          {"read_baseline_per_s", fixed(base.per_second, 0)},
          {"read_baseline_cpu_us_per_reply", fixed(base.cpu_us_per_reply, 2)},
          {"rate_ratio", fixed(rate_ratio, 3)},
          {"cpu_ratio", fixed(cpu_ratio, 2)},
          {"call_errors", std::to_string(srv.errors)}};
      fields.emplace_back("target_cpu", "<=" + fixed(k.max_cpu_ratio, 1));
      fields.emplace_back("target_rate", k.min_rate_ratio > 0 ? ">=" + fixed(k.min_rate_ratio, 1) : "none");
      fields.emplace_back("verdict", verdict(cpu_ratio > 0 && cpu_ratio <= k.max_cpu_ratio &&
                                             rate_ratio >= k.min_rate_ratio && srv.lost == 0 && srv.errors == 0));
      print_line("authorize", fields);
    }
  }

  // 2. write path, beside SQLite
  SqliteBaseline sqlite;
  if (o.write || o.storm_step) sqlite = sqlite_updates(dir, std::max(2.0, o.seconds / 2));
  if (!sqlite.error.empty()) std::cerr << "ocpp_load: the SQLite baseline failed: " << sqlite.error << std::endl;
  if (o.write) {
    server->mark();
    auto writers = first(stations, o.write_conns);
    Figures write = closed_loop(writers, o.write_depth, o.seconds, heartbeat_text, server->pid());
    write_cpu = write.cpu_us_per_reply;
    const double write_ratio = sqlite.per_second > 0 ? write.per_second / sqlite.per_second : 0;
    print_line("write_path", {{"conns", std::to_string(writers.size())},
                              {"depth", std::to_string(o.write_depth)},
                              {"replies_per_s", fixed(write.per_second, 0)},
                              {"p50_ms", fixed(write.p50_ms, 3)},
                              {"p99_ms", fixed(write.p99_ms, 3)},
                              {"sqlite_update_baseline_per_s", fixed(sqlite.per_second, 0)},
                              {"ratio", fixed(write_ratio, 3)},
                              {"target", ">=0.8"},
                              {"cpu_us_per_reply", fixed(write.cpu_us_per_reply, 2)},
                              {"call_errors", std::to_string(write.errors)},
                              {"server_warn", std::to_string(server->count_since_mark(" WARN "))},
                              {"server_error", std::to_string(server->count_since_mark("ERROR"))},
                              {"verdict", verdict(write_ratio >= 0.8 && write.lost == 0)}});
  }

  // 3. reconnect storm of the first `storm` stations, known to the server
  auto all = first(stations, stations.size());
  close_all(all, shared);
  std::this_thread::sleep_for(kDebouncePause);
  if (o.storm_step && o.storm > 0) {
    // Row writes per station: counted by SQLite over a few stations that are not in the
    // storm and in the same state (booted, no connector stored); without such stations,
    // from the handlers: the boot rewrites the station row, the StatusNotification of
    // connector k writes (or, the first time, inserts) that connector's row only.
    const std::uint64_t k = static_cast<std::uint64_t>(o.connectors);
    double rows_per_station = static_cast<double>(1 + k);
    std::string rows_from = "handlers";
    const std::size_t calibration = std::min<std::size_t>(20, o.stations - o.storm) / 2 * 2;
    if (calibration > 0) {
      RowWriteCounter counter(dir / "ocpp.db");
      const auto before = counter.count();
      Conns& calib = graveyard.emplace_back(make_stations(ioc, calibration, o.storm));
      ScriptStats calib_stats;
      (void)run_scripts(calib, shared, o.connectors, calibration, calib_stats);
      const auto after = counter.count();
      if (before && after && calib_stats.answered.load() == calibration) {
        rows_per_station = static_cast<double>(*after - *before) / static_cast<double>(calibration);
        rows_from = "sqlite";
      } else {
        std::cerr << "ocpp_load: counting row writes failed (" << counter.error() << "), using the handlers' count"
                  << std::endl;
      }
      auto calib_view = first(calib, calib.size());
      close_all(calib_view, shared);
    }
    server->mark();
    Conns& storm = graveyard.emplace_back(make_stations(ioc, o.storm));
    ScriptStats storm_stats;
    CpuWindow storm_cpu(server->pid());
    storm_cpu.begin();
    const double storm_s = run_scripts(storm, shared, o.connectors, o.storm, storm_stats);
    storm_cpu.end();
    const double storm_cpu_us = storm_cpu.us_per_reply(storm_stats.replies.load());
    const double rows = rows_per_station * static_cast<double>(o.storm);
    const double storage_s = sqlite.per_second > 0 ? rows / sqlite.per_second : 0;
    const double storm_ratio = storage_s > 0 ? storm_s / storage_s : 0;
    const bool clean = storm_stats.refused.load() == 0 && storm_stats.dropped.load() == 0;
    print_line("storm", {{"stations", std::to_string(o.storm)},
                         {"connectors", std::to_string(o.connectors)},
                         {"seconds", fixed(storm_s, 2)},
                         {"answered", std::to_string(storm_stats.answered.load())},
                         {"refused", std::to_string(storm_stats.refused.load())},
                         {"dropped", std::to_string(storm_stats.dropped.load())},
                         {"call_errors", std::to_string(storm_stats.errors.load())},
                         {"row_writes", fixed(rows, 0)},
                         {"rows_per_station", fixed(rows_per_station, 2)},
                         {"counted_by", rows_from},
                         {"sqlite_baseline_s", fixed(storage_s, 2)},
                         {"ratio", fixed(storm_ratio, 3)},
                         {"target", "<=1.5"},
                         {"cpu_us_per_reply", fixed(storm_cpu_us, 2)},
                         {"server_warn", std::to_string(server->count_since_mark(" WARN "))},
                         {"server_error", std::to_string(server->count_since_mark("ERROR"))},
                         {"verdict", verdict(clean && storm_ratio <= 1.5 && storm_stats.answered.load() == o.storm)}});
    if (!clean) std::cout << "  storm: first_error=\"" << storm_stats.first_error << "\"" << std::endl;
    for (const auto& line : server->lines_since_mark(5)) std::cout << "  server: " << line << std::endl;
    auto storm_view = first(storm, storm.size());
    close_all(storm_view, shared);
  }

  // The cost per reply against its baselines, from this run's figures.
  if (o.read && read_cpu > 0 && echo_cpu > 0) {
    std::vector<std::pair<std::string, std::string>> fields{{"read_cpu_vs_echo", fixed(read_cpu / echo_cpu, 2)},
                                                            {"target_cpu", "<=1.25"},
                                                            {"read_rate_vs_echo", fixed(read_vs_echo, 3)},
                                                            {"target_rate", ">=0.8"}};
    bool met = read_cpu <= 1.25 * echo_cpu && read_vs_echo >= 0.8;
    if (o.write && write_cpu > 0) {
      fields.emplace_back("write_cpu_vs_read", fixed(write_cpu / read_cpu, 2));
      fields.emplace_back("target_write", "<=3");
      met = met && write_cpu <= 3 * read_cpu;
    }
    fields.emplace_back("kib_per_connection", fixed(kib_per_conn, 2));
    fields.emplace_back("target_memory", "<=6");
    met = met && kib_per_conn <= 6.0;
    fields.emplace_back("verdict", verdict(met));
    print_line("efficiency", fields);
  }

  server->stop();
  // After the main server has gone: the auth storm starts servers of its own.
  if (o.auth_storm && o.storm > 0) auth_storm_step(o, ioc, graveyard);
  if (o.tls && o.storm > 0) tls_step(o, ioc, graveyard);
  work.reset();
  ioc.stop();
  for (auto& t : pool) t.join();
  if (!o.keep) fs::remove_all(dir);
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const auto options = parse_args(argc, argv);
  if (!options) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  return run(*options);
}
