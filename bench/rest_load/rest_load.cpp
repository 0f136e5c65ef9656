// rest_load: the REST load benchmark.
//
//   rest_load [--quick] [--conns N] [--seconds S] [--threads T] [--idle N] [--churn N]
//             [--idle-only]
//
// One process, N keep-alive HTTP/1.1 connections on loopback. The central system under
// test is the real radu-server, started as a child over a fresh database; the baseline is
// rest_minimal_server (a minimal Beast server with the same thread count, answering
// bodies of the same sizes), started as a second child in the same run.
//
// Every figure is printed per server:
//   closed   N connections each send their next request as soon as the answer came:
//            requests/s, p50 and p99 latency, the server's CPU time per request
//            (user + system from /proc/<pid>/stat over the measured window)
//   paced    the same connections at half of the closed rate, each request sent at its
//            scheduled time and timed from it (no coordinated omission): p50, p99
// for GET /health and GET /metrics on both servers, and, when the server offers login
// and API keys, GET /api/v1/auth/me with a JWT and with an API key on radu-server.
// Last, the many-idle-connections case on radu-server: `--churn` clients each open a new
// connection, send GET /health with "Connection: close", read the answer and start over;
// it prints the rate of these new connections and the latency of their request (from the
// connect to the answer), first with no other connection open, then with `--idle`
// keep-alive connections open and idle (each answered once). `--idle-only` runs just this.
// The summary prints the ratios the targets are about:
//   /health rate >= 0.7 x the minimal server's at <= 2 x its CPU per request; /metrics
//   rate >= 0.8 x the minimal server's; /health p99 < 10 ms at half the peak rate;
//   each authenticated rate >= 0.5 x /health of the same run;
//   the new-connection rate with the idle connections open >= 0.8 x the rate with none,
//   and the fresh request's p99 within 50 ms meanwhile.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "../common/child_process.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using radu::bench::Child;
using radu::bench::Clock;
using radu::bench::CpuWindow;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kAdminPassword = "bench-admin-password-0123";

struct Options {
  std::size_t conns = 64;
  double seconds = 5;
  unsigned threads = 4;
  std::string server = RADU_SERVER_BINARY;
  std::string minimal = RADU_MINIMAL_BINARY;
  std::size_t idle = 10000;
  std::size_t churn = 16;
  bool idle_only = false;
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view key = argv[i];
    if (key == "--quick") {
      o.conns = 16;
      o.seconds = 1;
      o.idle = 1000;
      continue;
    }
    if (key == "--idle-only") {
      o.idle_only = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    double number = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size() || number <= 0) return std::nullopt;
    if (key == "--conns")
      o.conns = static_cast<std::size_t>(number);
    else if (key == "--seconds")
      o.seconds = number;
    else if (key == "--threads")
      o.threads = static_cast<unsigned>(number);
    else if (key == "--idle")
      o.idle = static_cast<std::size_t>(number);
    else if (key == "--churn")
      o.churn = static_cast<std::size_t>(number);
    else
      return std::nullopt;
  }
  return o;
}

// One request as the benchmark sends it.
struct Call {
  std::string target;
  std::string authorization;  // empty: none
};

struct Result {
  double rate = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  double cpu_us = 0;
  std::uint64_t errors = 0;
};

double percentile(std::vector<std::uint32_t>& us, double q) {
  if (us.empty()) return 0;
  const auto k = static_cast<std::size_t>(q * static_cast<double>(us.size() - 1));
  std::nth_element(us.begin(), us.begin() + static_cast<std::ptrdiff_t>(k), us.end());
  return us[k] / 1000.0;
}

// The measured window of one run, shared by its connections.
struct Run {
  Clock::time_point from;
  Clock::time_point to;
  // Paced: the interval between two requests of one connection (zero: closed loop).
  Clock::duration interval{};
};

struct ConnResult {
  std::vector<std::uint32_t> samples;
  std::uint64_t done = 0;
  std::uint64_t errors = 0;
};

asio::awaitable<void> drive(unsigned short port, const Call& call, const Run& run, ConnResult& out,
                            Clock::time_point first) {
  auto executor = co_await asio::this_coro::executor;
  beast::tcp_stream stream(executor);
  auto [cec] = co_await stream.socket().async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), kTuple);
  if (cec) {
    ++out.errors;
    co_return;
  }
  stream.socket().set_option(tcp::no_delay(true));
  http::request<http::empty_body> req{http::verb::get, call.target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (!call.authorization.empty()) req.set(http::field::authorization, call.authorization);
  req.keep_alive(true);
  beast::flat_buffer buffer;
  asio::steady_timer timer(executor);
  Clock::time_point scheduled = first;
  for (;;) {
    if (run.interval != Clock::duration::zero()) {
      timer.expires_at(scheduled);
      co_await timer.async_wait(kTuple);
    }
    const auto sent = run.interval != Clock::duration::zero() ? scheduled : Clock::now();
    if (sent >= run.to) break;
    auto [wec, wn] = co_await http::async_write(stream, req, kTuple);
    (void)wn;
    http::response<http::string_body> res;
    auto [rec, rn] = co_await http::async_read(stream, buffer, res, kTuple);
    (void)rn;
    if (wec || rec) {
      ++out.errors;
      co_return;
    }
    const auto now = Clock::now();
    if (res.result() != http::status::ok) ++out.errors;
    if (sent >= run.from) {
      ++out.done;
      out.samples.push_back(
          static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - sent).count()));
    }
    scheduled += run.interval;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

// One run of `conns` connections for `seconds` after a short warm-up; `rate` > 0 paces it.
Result measure(asio::io_context& ioc, unsigned short port, pid_t pid, const Call& call, const Options& o,
               double rate = 0) {
  const auto warmup = std::chrono::milliseconds(o.seconds < 2 ? 200 : 500);
  Run run;
  run.from = Clock::now() + warmup;
  run.to = run.from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  if (rate > 0) {
    run.interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(static_cast<double>(o.conns) / rate));
  }
  std::vector<ConnResult> results(o.conns);
  std::vector<std::future<void>> done;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < o.conns; ++i) {
    // Paced connections start spread over one interval.
    const auto first = start + (run.interval * static_cast<long>(i)) / static_cast<long>(o.conns);
    done.push_back(asio::co_spawn(ioc, drive(port, call, run, results[i], first), asio::use_future));
  }
  CpuWindow cpu(pid);
  std::this_thread::sleep_until(run.from);
  cpu.begin();
  std::this_thread::sleep_until(run.to);
  cpu.end();
  for (auto& f : done) f.wait();
  Result r;
  std::vector<std::uint32_t> all;
  std::uint64_t requests = 0;
  for (auto& c : results) {
    requests += c.done;
    r.errors += c.errors;
    all.insert(all.end(), c.samples.begin(), c.samples.end());
  }
  r.rate = static_cast<double>(requests) / o.seconds;
  r.p50_ms = percentile(all, 0.50);
  r.p99_ms = percentile(all, 0.99);
  r.cpu_us = cpu.us_per_reply(requests);
  return r;
}

// One client of the churn: a new connection per GET /health ("Connection: close"), timed
// from the connect to the answer, until the window ends.
asio::awaitable<void> churn(unsigned short port, const Run& run, ConnResult& out) {
  auto executor = co_await asio::this_coro::executor;
  http::request<http::empty_body> req{http::verb::get, "/health", 11};
  req.set(http::field::host, "127.0.0.1");
  req.keep_alive(false);
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  while (Clock::now() < run.to) {
    const auto sent = Clock::now();
    beast::tcp_stream stream(executor);
    auto [cec] = co_await stream.socket().async_connect(endpoint, kTuple);
    bool ok = !cec;
    if (ok) {
      stream.socket().set_option(tcp::no_delay(true));
      auto [wec, wn] = co_await http::async_write(stream, req, kTuple);
      (void)wn;
      beast::flat_buffer buffer;
      http::response<http::string_body> res;
      auto [rec, rn] = co_await http::async_read(stream, buffer, res, kTuple);
      (void)rn;
      ok = !wec && !rec && res.result() == http::status::ok;
    }
    const auto now = Clock::now();
    if (!ok) ++out.errors;
    if (ok && sent >= run.from && now <= run.to) {
      ++out.done;
      out.samples.push_back(
          static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - sent).count()));
    }
    beast::error_code ignored;
    stream.socket().close(ignored);
  }
}

// `churners` clients of the churn for `seconds` after a short warm-up: new connections/s,
// their requests' p50 and p99, and the server's CPU time per new connection.
Result measure_churn(asio::io_context& ioc, unsigned short port, pid_t pid, const Options& o) {
  Run run;
  run.from = Clock::now() + std::chrono::milliseconds(300);
  run.to = run.from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  std::vector<ConnResult> results(o.churn);
  std::vector<std::future<void>> done;
  for (std::size_t i = 0; i < o.churn; ++i) {
    done.push_back(asio::co_spawn(ioc, churn(port, run, results[i]), asio::use_future));
  }
  CpuWindow cpu(pid);
  std::this_thread::sleep_until(run.from);
  cpu.begin();
  std::this_thread::sleep_until(run.to);
  cpu.end();
  for (auto& f : done) f.wait();
  Result r;
  std::vector<std::uint32_t> all;
  std::uint64_t connections = 0;
  for (auto& c : results) {
    connections += c.done;
    r.errors += c.errors;
    all.insert(all.end(), c.samples.begin(), c.samples.end());
  }
  r.rate = static_cast<double>(connections) / o.seconds;
  r.p50_ms = percentile(all, 0.50);
  r.p99_ms = percentile(all, 0.99);
  r.cpu_us = cpu.us_per_reply(connections);
  return r;
}

// Opens `count` keep-alive connections, each answered once (so the server holds it as an
// idle connection), `parallel` at a time. Returns the sockets and counts the failures.
std::vector<tcp::socket> open_idle(asio::io_context& ioc, unsigned short port, std::size_t count, std::size_t& failed) {
  constexpr std::size_t parallel = 64;
  std::vector<std::vector<tcp::socket>> opened(parallel);
  std::vector<std::size_t> failures(parallel, 0);
  std::vector<std::future<void>> done;
  for (std::size_t w = 0; w < parallel; ++w) {
    const std::size_t share = count / parallel + (w < count % parallel ? 1 : 0);
    done.push_back(asio::co_spawn(
        ioc,
        [&ioc, port, share, &mine = opened[w], &failures, w]() -> asio::awaitable<void> {
          http::request<http::empty_body> req{http::verb::get, "/health", 11};
          req.set(http::field::host, "127.0.0.1");
          req.keep_alive(true);
          for (std::size_t i = 0; i < share; ++i) {
            beast::tcp_stream stream(ioc);
            auto [cec] = co_await stream.socket().async_connect(
                tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), kTuple);
            if (cec) {
              ++failures[w];
              continue;
            }
            auto [wec, wn] = co_await http::async_write(stream, req, kTuple);
            (void)wn;
            beast::flat_buffer buffer;
            http::response<http::string_body> res;
            auto [rec, rn] = co_await http::async_read(stream, buffer, res, kTuple);
            (void)rn;
            if (wec || rec || res.result() != http::status::ok || !res.keep_alive()) {
              ++failures[w];
              continue;
            }
            mine.push_back(stream.release_socket());
          }
        },
        asio::use_future));
  }
  for (auto& f : done) f.wait();
  std::vector<tcp::socket> all;
  all.reserve(count);
  failed = 0;
  for (std::size_t w = 0; w < parallel; ++w) {
    failed += failures[w];
    for (auto& s : opened[w]) all.push_back(std::move(s));
  }
  return all;
}

// One blocking request on a connection of its own: status and body.
std::pair<int, std::string> request_once(unsigned short port, http::verb method, const std::string& target,
                                         const std::string& body = {}, const std::string& authorization = {}) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return {0, {}};
  http::request<http::string_body> req{method, target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (!authorization.empty()) req.set(http::field::authorization, authorization);
  if (!body.empty()) {
    req.set(http::field::content_type, "application/json");
    req.body() = body;
  }
  req.prepare_payload();
  http::write(stream, req, ec);
  if (ec) return {0, {}};
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res, ec);
  if (ec) return {0, {}};
  return {static_cast<int>(res.result_int()), res.body()};
}

// The text of a string member `"name":"…"` in a flat JSON answer (no escapes expected).
std::string member(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const auto at = json.find(key);
  if (at == std::string::npos) return {};
  const auto from = at + key.size();
  const auto to = json.find('"', from);
  return to == std::string::npos ? std::string() : json.substr(from, to - from);
}

bool wait_for_port(unsigned short port) {
  for (int i = 0; i < 600; ++i) {
    asio::io_context io;
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void print(const std::string& name, const Result& r) {
  std::cout << std::left << std::setw(34) << name << std::right << std::fixed << std::setprecision(0) << std::setw(10)
            << r.rate << " req/s" << std::setprecision(2) << "   p50 " << std::setw(6) << r.p50_ms << " ms   p99 "
            << std::setw(6) << r.p99_ms << " ms   cpu " << std::setprecision(1) << std::setw(6) << r.cpu_us
            << " us/req";
  if (r.errors) std::cout << "   errors " << r.errors;
  std::cout << std::endl;
}

void print_churn(const std::string& name, const Result& r) {
  std::cout << std::left << std::setw(34) << name << std::right << std::fixed << std::setprecision(0) << std::setw(10)
            << r.rate << " conn/s" << std::setprecision(2) << "  p50 " << std::setw(6) << r.p50_ms << " ms   p99 "
            << std::setw(6) << r.p99_ms << " ms   cpu " << std::setprecision(1) << std::setw(6) << r.cpu_us
            << " us/conn";
  if (r.errors) std::cout << "   errors " << r.errors;
  std::cout << std::endl;
}

// The many-idle-connections case (see the file comment); prints its lines and summary.
void run_idle_case(asio::io_context& ioc, unsigned short port, pid_t pid, const Options& o) {
  const Result none = measure_churn(ioc, port, pid, o);
  print_churn("new connections, none idle", none);
  std::size_t failed = 0;
  const auto opened_at = Clock::now();
  auto idle = open_idle(ioc, port, o.idle, failed);
  const double open_s = std::chrono::duration<double>(Clock::now() - opened_at).count();
  std::cout << "opened " << idle.size() << " idle keep-alive connections in " << std::fixed << std::setprecision(2)
            << open_s << " s";
  if (failed) std::cout << " (" << failed << " failed)";
  std::cout << std::endl;
  const Result busy = measure_churn(ioc, port, pid, o);
  print_churn("new connections, " + std::to_string(idle.size()) + " idle", busy);
  // Every idle connection is still open: a second request on a sample of them is answered.
  std::size_t alive = 0;
  const std::size_t sample = std::min<std::size_t>(idle.size(), 100);
  for (std::size_t i = 0; i < sample; ++i) {
    auto& socket = idle[i * (idle.size() / std::max<std::size_t>(sample, 1))];
    beast::error_code ec;
    http::request<http::empty_body> req{http::verb::get, "/health", 11};
    req.set(http::field::host, "127.0.0.1");
    http::write(socket, req, ec);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    if (!ec) http::read(socket, buffer, res, ec);
    if (!ec && res.result() == http::status::ok) ++alive;
  }
  std::cout << "idle connections still served afterwards: " << alive << " of " << sample << " sampled" << std::endl;
  for (auto& s : idle) {
    beast::error_code ignored;
    s.close(ignored);
  }
  std::cout << std::fixed << std::setprecision(2) << "\nsummary (many idle connections)\n"
            << "  new-connection rate ratio (idle/none): " << busy.rate / std::max(1.0, none.rate)
            << "   target >= 0.8\n"
            << "  fresh request p99 with idle open:      " << busy.p99_ms << " ms   target <= 50 ms\n";
}

// Raises the soft descriptor limit to the hard one (inherited by the servers started
// after it) and returns it.
std::uint64_t raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

void print_paced(const std::string& name, double rate, const Result& r) {
  std::cout << std::left << std::setw(34) << name << std::right << std::fixed << std::setprecision(0) << std::setw(10)
            << rate << " req/s offered, " << r.rate << " done" << std::setprecision(2) << "   p50 " << r.p50_ms
            << " ms   p99 " << r.p99_ms << " ms";
  if (r.errors) std::cout << "   errors " << r.errors;
  std::cout << std::endl;
}

int run(Options o) {
  const std::uint64_t descriptors = raise_descriptor_limit();
  // The client holds the idle connections and the load's; the server the same and its own.
  const std::uint64_t room = descriptors > 2000 ? descriptors - 2000 : 0;
  if (o.idle > room) {
    std::cout << "descriptor limit " << descriptors << ": idle connections cut from " << o.idle << " to " << room
              << std::endl;
    o.idle = room;
  }
  char pattern[] = "/tmp/radu-rest-load-XXXXXX";
  const char* tmp = ::mkdtemp(pattern);
  if (tmp == nullptr) {
    std::cerr << "rest_load: cannot create a temporary folder" << std::endl;
    return 1;
  }
  const fs::path dir(tmp);
  const unsigned short ws_port = radu::bench::free_port();
  const unsigned short api_port = radu::bench::free_port();
  const unsigned short minimal_port = radu::bench::free_port();
  const unsigned server_threads = std::max(2u, std::thread::hardware_concurrency());
  {
    std::ofstream cfg(dir / "config.toml");
    // The connection cap leaves room for the idle connections, the load and the churn, all
    // from one address.
    const auto cap = o.idle + o.conns + o.churn + 1000;
    cfg << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << api_port
        << "\nws_host = \"127.0.0.1\"\nws_port = " << ws_port << "\nmax_http_connections = " << cap
        << "\nmax_http_connections_per_address = " << cap << "\n\n[database.sqlite]\npath = \""
        << (dir / "ocpp.db").string() << "\"\n\n[admin]\npassword = \"" << kAdminPassword
        << "\"\n\n[logging]\nlevel = \"warn\"\n\n"
        << "[rate_limit]\napi_requests_per_minute = 4000000000\nlogin_attempts_per_minute = 1000\n";
  }

  std::cout << "rest_load conns=" << o.conns << " seconds=" << o.seconds << " client_threads=" << o.threads
            << " server_threads=" << server_threads << " cores=" << std::thread::hardware_concurrency() << std::endl;

  asio::io_context ioc(static_cast<int>(o.threads));
  auto work = asio::make_work_guard(ioc);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < o.threads; ++i) pool.emplace_back([&ioc] { ioc.run(); });
  int exit_code = 0;
  {
    Child server(o.server, {"--config", (dir / "config.toml").string()},
                 {{"RADU_LOG", "warn"}, {"HOME", dir.string()}, {"XDG_CONFIG_HOME", dir.string()}});
    if (!wait_for_port(api_port)) {
      std::cerr << "rest_load: radu-server did not start:\n" << server.tail(40);
      exit_code = 1;
    } else if (o.idle_only) {
      run_idle_case(ioc, api_port, server.pid(), o);
    } else {
      const Call health{"/health", {}};
      const Call metrics{"/metrics", {}};
      // Warm the metrics series, then take the answer sizes for the baseline.
      (void)measure(ioc, api_port, server.pid(), metrics, Options{4, 0.3, o.threads, {}, {}});
      const auto health_body = request_once(api_port, http::verb::get, "/health");
      const auto metrics_body = request_once(api_port, http::verb::get, "/metrics");
      std::cout << "answer sizes: /health " << health_body.second.size() << " B, /metrics "
                << metrics_body.second.size() << " B" << std::endl;
      Child minimal(
          o.minimal,
          {"--port", std::to_string(minimal_port), "--threads", std::to_string(server_threads), "--health-bytes",
           std::to_string(health_body.second.size()), "--metrics-bytes", std::to_string(metrics_body.second.size())},
          {});
      if (!minimal.wait_for("listening", std::chrono::seconds(10))) {
        std::cerr << "rest_load: the minimal server did not start:\n" << minimal.tail(20);
        exit_code = 1;
      } else {
        const Result base_health = measure(ioc, minimal_port, minimal.pid(), health, o);
        print("minimal GET /health", base_health);
        const Result radu_health = measure(ioc, api_port, server.pid(), health, o);
        print("radu-server GET /health", radu_health);
        const Result base_metrics = measure(ioc, minimal_port, minimal.pid(), metrics, o);
        print("minimal GET /metrics", base_metrics);
        const Result radu_metrics = measure(ioc, api_port, server.pid(), metrics, o);
        print("radu-server GET /metrics", radu_metrics);
        const double half = radu_health.rate / 2;
        const Result paced = measure(ioc, api_port, server.pid(), health, o, half);
        print_paced("radu-server GET /health, paced", half, paced);

        // The authenticated forms, when the server offers login and API keys.
        std::optional<Result> jwt_result;
        std::optional<Result> key_result;
        const auto login =
            request_once(api_port, http::verb::post, "/api/v1/auth/login",
                         "{\"username\":\"admin\",\"password\":\"" + std::string(kAdminPassword) + "\"}");
        const std::string token = member(login.second, "token");
        if (login.first == 200 && !token.empty()) {
          const Call me_jwt{"/api/v1/auth/me", "Bearer " + token};
          jwt_result = measure(ioc, api_port, server.pid(), me_jwt, o);
          print("radu-server GET /auth/me (JWT)", *jwt_result);
          const auto created = request_once(api_port, http::verb::post, "/api/v1/api-keys",
                                            "{\"name\":\"bench\",\"scopes\":[\"admin\"]}", "Bearer " + token);
          const std::string key = member(created.second, "key");
          if (!key.empty()) {
            const Call me_key{"/api/v1/auth/me", key};
            key_result = measure(ioc, api_port, server.pid(), me_key, o);
            print("radu-server GET /auth/me (API key)", *key_result);
          } else {
            std::cout << "API key form skipped: POST /api/v1/api-keys answered " << created.first << std::endl;
          }
        } else {
          std::cout << "authenticated forms skipped: POST /api/v1/auth/login answered " << login.first << std::endl;
        }

        std::cout << std::fixed << std::setprecision(2) << "\nsummary\n"
                  << "  /health rate ratio (radu/minimal):   " << radu_health.rate / std::max(1.0, base_health.rate)
                  << "   target >= 0.7\n"
                  << "  /metrics rate ratio (radu/minimal):  " << radu_metrics.rate / std::max(1.0, base_metrics.rate)
                  << "   target >= 0.8\n"
                  << "  /health CPU ratio (radu/minimal):    "
                  << radu_health.cpu_us / std::max(0.001, base_health.cpu_us) << "   target <= 2\n"
                  << "  /health p99 at half the peak rate:   " << paced.p99_ms << " ms   target < 10 ms\n";
        if (jwt_result)
          std::cout << "  JWT rate ratio (/auth/me / /health): " << jwt_result->rate / std::max(1.0, radu_health.rate)
                    << "   target >= 0.5\n";
        if (key_result)
          std::cout << "  API key rate ratio:                  " << key_result->rate / std::max(1.0, radu_health.rate)
                    << "   target >= 0.5\n";
        minimal.stop();
        if (o.idle > 0) {
          std::cout << std::endl;
          run_idle_case(ioc, api_port, server.pid(), o);
        }
      }
    }
    server.stop();
  }
  work.reset();
  ioc.stop();
  for (auto& t : pool) t.join();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << "usage: rest_load [--quick] [--conns N] [--seconds S] [--threads T] [--idle N] [--churn N] "
                 "[--idle-only]\n";
    return 2;
  }
  return run(*options);
}
