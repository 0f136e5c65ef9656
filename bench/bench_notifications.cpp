// Notification stream benchmark: the real radu-server as a child process, N stream
// clients on GET /api/v1/notifications/ws, and OCPP 1.6 stations whose Authorize calls
// (a tag that is not stored: a read, and one AuthorizationResult event each) are paced
// to a total event rate. Every stream client reads every event.
//
// Printed, one `key=value` line per figure:
//   notifications  events published per second (the stations' answered calls), events
//                  delivered per second over all clients and the share of the expected
//                  (published x clients), p50/p99/max from publication (the envelope's
//                  "timestamp") to receipt, target p99 < 50 ms;
//   lag            "Subscriber lagged" reports of the server during the run, target 0.
//
//   bench_notifications [--clients N] [--stations N] [--rate EVENTS_PER_S] [--seconds S]
//                       [--threads T] [--server PATH]
// (defaults 100 clients, 50 stations, 6000 events/s, 10 s, 4 client threads). Run it
// from a Release build; figures from the sanitizer build mean nothing.
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <optional>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "e2e/server_process.hpp"
#include "e2e/stream_token.hpp"
#include "shared/time/parse.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

struct Options {
  std::size_t clients = 100;
  std::size_t stations = 50;
  double rate = 6000;
  double seconds = 10;
  unsigned threads = 4;
  std::string server = RADU_SERVER_BINARY;
};

// What the run's coroutines share. The window flags are read by every client.
struct Shared {
  unsigned short api_port = 0;
  unsigned short ws_port = 0;
  std::string token;
  std::atomic<bool> measuring{false};
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> clients_ready{0};
  std::atomic<std::size_t> stations_ready{0};
  std::atomic<std::uint64_t> published{0};  // answered Authorize calls in the window
  std::atomic<std::uint64_t> failures{0};
  std::mutex mutex;
  std::vector<std::uint32_t> latencies_us;  // merged from the clients at their end
  std::uint64_t delivered = 0;
  std::string first_error;

  void fail(const std::string& what) {
    ++failures;
    std::lock_guard lock(mutex);
    if (first_error.empty()) first_error = what;
  }
};

std::int64_t now_unix_nanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The envelope's publication time: the second member, {"id":"…","timestamp":"…",…}.
std::optional<std::int64_t> published_at(std::string_view text) {
  constexpr std::string_view kKey = "\"timestamp\":\"";
  const auto at = text.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  const auto start = at + kKey.size();
  const auto end = text.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  auto t = radu::time::parse_rfc3339(text.substr(start, end - start));
  if (!t) return std::nullopt;
  return t->unix_nanos();
}

// A stream client that costs the benchmark little per message, so that the server is
// what is measured: the upgrade is written and read by hand, then the server's frames
// (unmasked, unfragmented text) are cut out of large reads in place. Beast's client
// reads one message per operation, which at half a million messages a second made the
// client, not the server, the limit.
asio::awaitable<void> stream_client(Shared& shared) {
  auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  auto [cec] =
      co_await socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), shared.api_port), kTuple);
  if (cec) {
    shared.fail("stream connect: " + cec.message());
    co_return;
  }
  const std::string request =
      "GET /api/v1/notifications/ws HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nAuthorization: Bearer " +
      shared.token + "\r\n\r\n";
  auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(request), kTuple);
  if (wec) {
    shared.fail("stream handshake: " + wec.message());
    co_return;
  }
  std::vector<char> buf(256 * 1024);
  std::size_t have = 0;
  std::size_t at = 0;  // start of the next frame
  // The answer's head, then the frames that may follow it in the same read.
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buf.data() + have, buf.size() - have), kTuple);
    if (ec) {
      shared.fail("stream handshake: " + ec.message());
      co_return;
    }
    have += n;
    const std::string_view head(buf.data(), have);
    const auto end = head.find("\r\n\r\n");
    if (end == std::string_view::npos) continue;
    if (!head.starts_with("HTTP/1.1 101")) {
      shared.fail("stream handshake: " + std::string(head.substr(0, head.find("\r\n"))));
      co_return;
    }
    at = end + 4;
    break;
  }
  bool welcomed = false;
  std::vector<std::uint32_t> latencies;
  latencies.reserve(static_cast<std::size_t>(64 * 1024));
  std::uint64_t delivered = 0;
  for (;;) {
    // Every whole frame in the buffer.
    for (;;) {
      if (have - at < 2) break;
      const auto* p = reinterpret_cast<const unsigned char*>(buf.data() + at);
      const unsigned opcode = p[0] & 0x0F;
      std::uint64_t len = p[1] & 0x7F;
      std::size_t header = 2;
      if (len == 126) {
        if (have - at < 4) break;
        len = (std::uint64_t{p[2]} << 8) | p[3];
        header = 4;
      } else if (len == 127) {
        if (have - at < 10) break;
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
        header = 10;
      }
      if (have - at < header + len) {
        if (header + len > buf.size()) buf.resize(header + len);
        break;
      }
      const std::string_view payload(buf.data() + at + header, len);
      at += header + len;
      if (opcode == 0x8) goto closed;  // the server's close (1001 at its stop)
      if (opcode != 0x1) continue;
      if (!welcomed) {
        welcomed = true;
        ++shared.clients_ready;
        continue;
      }
      if (shared.measuring.load(std::memory_order_relaxed)) {
        const auto received = now_unix_nanos();
        if (auto sent = published_at(payload)) {
          ++delivered;
          const auto us = std::max<std::int64_t>(0, (received - *sent) / 1000);
          latencies.push_back(static_cast<std::uint32_t>(std::min<std::int64_t>(us, UINT32_MAX)));
        }
      }
    }
    // Keep the partial frame at the start of the buffer.
    std::memmove(buf.data(), buf.data() + at, have - at);
    have -= at;
    at = 0;
    if (shared.stopping.load(std::memory_order_relaxed)) break;
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buf.data() + have, buf.size() - have), kTuple);
    if (ec) break;
    have += n;
  }
closed:
  if (!welcomed) shared.fail("stream welcome: no welcome message");
  std::lock_guard lock(shared.mutex);
  shared.delivered += delivered;
  shared.latencies_us.insert(shared.latencies_us.end(), latencies.begin(), latencies.end());
}

std::string call(std::uint64_t id, std::string_view action, std::string_view payload) {
  return "[2,\"" + std::to_string(id) + "\",\"" + std::string(action) + "\"," + std::string(payload) + "]";
}

asio::awaitable<void> station(Shared& shared, std::size_t index, std::size_t count, Clock::duration period) {
  auto executor = co_await asio::this_coro::executor;
  websocket::stream<tcp::socket> ws(executor);
  auto [cec] = co_await ws.next_layer().async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), shared.ws_port), kTuple);
  if (cec) {
    shared.fail("station connect: " + cec.message());
    co_return;
  }
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.set(beast::http::field::sec_websocket_protocol, "ocpp1.6"); }));
  auto [hec] = co_await ws.async_handshake("127.0.0.1", "/ocpp/BENCH-NOTIFY-" + std::to_string(index), kTuple);
  if (hec) {
    shared.fail("station handshake: " + hec.message());
    co_return;
  }
  ws.text(true);
  beast::flat_buffer buffer;
  std::uint64_t id = 0;
  const std::string boot = call(++id, "BootNotification", R"({"chargePointVendor":"Bench","chargePointModel":"N"})");
  co_await ws.async_write(asio::buffer(boot), kTuple);
  auto [bec, bn] = co_await ws.async_read(buffer, kTuple);
  if (bec) {
    shared.fail("station boot: " + bec.message());
    co_return;
  }
  buffer.consume(bn);
  ++shared.stations_ready;
  const std::string authorize_payload = R"({"idTag":"BENCH-UNKNOWN-TAG"})";
  asio::steady_timer pace(executor);
  // Spread the stations' sends over one period.
  auto next = Clock::now() + period * static_cast<long>(index) / static_cast<long>(count);
  while (!shared.stopping.load(std::memory_order_relaxed)) {
    pace.expires_at(next);
    co_await pace.async_wait(kTuple);
    next += period;
    if (next < Clock::now()) next = Clock::now();  // fell behind: no burst to catch up
    const std::string text = call(++id, "Authorize", authorize_payload);
    auto [wec, wn] = co_await ws.async_write(asio::buffer(text), kTuple);
    if (wec) break;
    auto [rec, rn] = co_await ws.async_read(buffer, kTuple);
    if (rec) break;
    buffer.consume(rn);
    if (shared.measuring.load(std::memory_order_relaxed)) ++shared.published;
  }
  beast::error_code ignored;
  ws.next_layer().close(ignored);
}

double percentile_ms(const std::vector<std::uint32_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
  return static_cast<double>(sorted[i]) / 1000.0;
}

std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int run(const Options& o) {
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);

  radu::e2e::TempDir dir;
  Shared shared;
  shared.api_port = radu::e2e::free_port();
  shared.ws_port = radu::e2e::free_port();
  const std::string password = "bench-admin-password";
  const std::string secret = "bench-notifications-jwt-secret-0123456789";
  {
    std::ofstream cfg(dir.path() / "config.toml");
    cfg << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << shared.api_port
        << "\nws_host = \"127.0.0.1\"\nws_port = " << shared.ws_port << "\n\n[database.sqlite]\npath = \""
        << (dir.path() / "ocpp.db").string() << "\"\n\n[security]\njwt_secret = \"" << secret
        << "\"\nnotification_streams_per_user = 256\n\n[admin]\nusername = \"admin\"\npassword = \"" << password
        << "\"\n\n[logging]\nlevel = \"warn\"\n\n[rate_limit]\napi_requests_per_minute = 1000000\n"
        << "ws_connections_per_minute = 1000000\n";
  }
  // At warn only the lag reports and failures are printed; the start-up line is awaited
  // at info for this one target.
  radu::e2e::ServerProcess server(o.server, {"--config", (dir.path() / "config.toml").string()},
                                  {{"RADU_LOG", "warn,kovalta_radu::server=info"},
                                   {"HOME", dir.path().string()},
                                   {"XDG_CONFIG_HOME", dir.path().string()}});
  if (!server.wait_for("All servers started", std::chrono::seconds(30))) {
    std::cerr << "bench_notifications: radu-server did not start:\n" << server.dump();
    return 1;
  }
  auto token = radu::e2e::stream_token(shared.api_port, "admin", password, dir.path() / "ocpp.db", secret);
  if (!token) {
    std::cerr << "bench_notifications: no token: " << token.error() << "\n";
    return 1;
  }
  shared.token = *token;

  std::cout << "bench_notifications clients=" << o.clients << " stations=" << o.stations
            << " target_rate=" << fixed(o.rate, 0) << " seconds=" << fixed(o.seconds, 1)
            << " client_threads=" << o.threads << " cores=" << std::thread::hardware_concurrency() << std::endl;

  asio::io_context ioc(static_cast<int>(o.threads));
  auto work = asio::make_work_guard(ioc);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < o.threads; ++i) pool.emplace_back([&ioc] { ioc.run(); });
  auto finish = [&] {
    shared.stopping = true;
    work.reset();
    server.signal(SIGTERM);  // closes the stream clients (1001) and the stations
    (void)server.wait_exit(std::chrono::seconds(30));
    ioc.stop();
    for (auto& t : pool) t.join();
  };

  for (std::size_t i = 0; i < o.clients; ++i)
    asio::co_spawn(asio::make_strand(ioc), stream_client(shared), asio::detached);
  if (!wait_until([&] { return shared.clients_ready.load() + shared.failures.load() >= o.clients; },
                  std::chrono::seconds(30)) ||
      shared.failures.load() > 0) {
    finish();
    std::cerr << "bench_notifications: stream clients failed: " << shared.first_error << "\n";
    return 1;
  }
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(o.stations) / o.rate));
  for (std::size_t i = 0; i < o.stations; ++i) {
    asio::co_spawn(asio::make_strand(ioc), station(shared, i, o.stations, period), asio::detached);
  }
  if (!wait_until([&] { return shared.stations_ready.load() + shared.failures.load() >= o.stations; },
                  std::chrono::seconds(30)) ||
      shared.failures.load() > 0) {
    finish();
    std::cerr << "bench_notifications: stations failed: " << shared.first_error << "\n";
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up
  const std::size_t lag_before = server.count("Subscriber lagged");
  shared.measuring = true;
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  shared.measuring = false;
  const double window = std::chrono::duration<double>(Clock::now() - t0).count();
  // Events published at the end of the window are still on their way.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::size_t lags = server.count("Subscriber lagged") - lag_before;
  finish();

  std::sort(shared.latencies_us.begin(), shared.latencies_us.end());
  const double published = static_cast<double>(shared.published.load()) / window;
  const double delivered = static_cast<double>(shared.delivered) / window;
  const double expected = published * static_cast<double>(o.clients);
  const double p99 = percentile_ms(shared.latencies_us, 0.99);
  std::cout << "notifications published_per_s=" << fixed(published, 0) << " delivered_per_s=" << fixed(delivered, 0)
            << " expected_per_s=" << fixed(expected, 0)
            << " delivered_share=" << fixed(expected > 0 ? delivered / expected : 0, 3)
            << " p50_ms=" << fixed(percentile_ms(shared.latencies_us, 0.50), 2) << " p99_ms=" << fixed(p99, 2)
            << " max_ms=" << fixed(percentile_ms(shared.latencies_us, 1.0), 2) << " target_p99_ms=<50"
            << " verdict=" << (p99 < 50.0 && published >= 5000 ? "met" : "MISSED") << std::endl;
  std::cout << "lag reports=" << lags << " target=0 verdict=" << (lags == 0 ? "met" : "MISSED") << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--clients")
      o.clients = std::stoul(value);
    else if (key == "--stations")
      o.stations = std::max<std::size_t>(1, std::stoul(value));
    else if (key == "--rate")
      o.rate = std::max(1.0, std::stod(value));
    else if (key == "--seconds")
      o.seconds = std::stod(value);
    else if (key == "--threads")
      o.threads = std::max(1u, static_cast<unsigned>(std::stoul(value)));
    else if (key == "--server")
      o.server = value;
    else {
      std::cerr << "bench_notifications: unknown option " << key << "\n";
      return 2;
    }
  }
  return run(o);
}
