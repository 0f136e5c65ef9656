// Sign-in spray benchmark: the real radu-server as a child process; from each of 60
// loopback addresses (127.0.0.2 … 127.0.0.61) the address's whole login limit of wrong
// passwords at once, and meanwhile one legitimate login and GET /health from 127.0.0.1.
// The same login and /health are timed against the idle server first, in the same run.
//
// Printed, one `key=value` line per figure:
//   idle    the median of the login and of /health against the idle server;
//   spray   how the spray's logins were answered (401 checked, 503 busy with Retry-After,
//           429 over the address's limit) and how long the last answer took;
//   during  the legitimate login's first answer (a token, or a 503 to retry) and its time,
//           the time to a token when it retries after each Retry-After, /health's time;
//   token   the legitimate user's judgement: a token at last, and its time to the token
//           counted from when it first followed a Retry-After (its first answer's time
//           when that was the token), target <= 5000 ms;
//   ratio   the first answer's time over the idle login's (shown, not judged: a 503 at
//           once is a quick answer but no sign-in).
//
//   bench_login_spray [--addresses N] [--per-address N] [--server PATH]
// (defaults 60 and 10, the default login limit). Run it from a Release build; figures
// from the sanitizer build mean nothing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "e2e/server_process.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kAdminPassword = "spray-admin-password";

struct Options {
  unsigned addresses = 60;
  unsigned per_address = 10;
  std::string server = RADU_SERVER_BINARY;
};

struct Answer {
  int status = 0;  // 0: no answer
  std::string retry_after;
  double ms = 0;
};

// One request on its own connection from `source` (blocking).
Answer call(unsigned short port, const std::string& source, bhttp::verb method, const std::string& target,
            const std::string& body) {
  Answer out;
  const auto began = Clock::now();
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.open(tcp::v4(), ec);
  if (!ec) socket.bind(tcp::endpoint(asio::ip::make_address(source), 0), ec);
  if (!ec) socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (!ec) {
    bhttp::request<bhttp::string_body> req{method, target, 11};
    req.set(bhttp::field::host, "127.0.0.1");
    req.keep_alive(false);
    if (!body.empty()) {
      req.set(bhttp::field::content_type, "application/json");
      req.body() = body;
    }
    req.prepare_payload();
    bhttp::write(socket, req, ec);
  }
  if (!ec) {
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> res;
    bhttp::read(socket, buffer, res, ec);
    if (!ec || ec == bhttp::error::end_of_stream) {
      out.status = static_cast<int>(res.result_int());
      if (auto it = res.find(bhttp::field::retry_after); it != res.end()) out.retry_after = std::string(it->value());
    }
  }
  out.ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  return out;
}

std::string login_body(std::string_view password) {
  return R"({"username":"admin","password":")" + std::string(password) + R"("})";
}
Answer login(unsigned short port, const std::string& source, std::string_view password) {
  return call(port, source, bhttp::verb::post, "/api/v1/auth/login", login_body(password));
}
Answer health(unsigned short port) { return call(port, "127.0.0.1", bhttp::verb::get, "/health", {}); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--addresses") o.addresses = std::clamp(static_cast<unsigned>(std::stoul(value)), 1u, 250u);
    if (key == "--per-address") o.per_address = std::clamp(static_cast<unsigned>(std::stoul(value)), 1u, 100u);
    if (key == "--server") o.server = value;
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace radu::e2e;
  const Options options = parse(argc, argv);
  TempDir dir;
  const unsigned short api_port = free_port();
  const unsigned short ws_port = free_port();
  {
    std::ofstream cfg(dir.path() / "config.toml");
    cfg << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << api_port << "\nws_host = \"127.0.0.1\"\nws_port = "
        << ws_port << "\n\n[database.sqlite]\npath = \"" << (dir.path() / "ocpp.db").string()
        << "\"\n\n[security]\njwt_secret = \"bench-spray-jwt-secret-0123456789abcdef\"\n\n[admin]\npassword = \""
        << kAdminPassword << "\"\n\n[rate_limit]\nlogin_attempts_per_minute = " << options.per_address << "\n";
  }
  ServerProcess server(options.server, {"--config", (dir.path() / "config.toml").string()},
                       {{"XDG_CONFIG_HOME", dir.path().string()}, {"HOME", dir.path().string()}});
  if (!server.wait_for("🚀 All servers started.")) {
    std::cerr << "server did not start\n" << server.dump();
    return 1;
  }

  // Idle: a few logins (within 127.0.0.1's own limit, which the spray does not touch) and
  // /health.
  constexpr int kIdleRounds = 3;
  std::vector<double> idle_login;
  std::vector<double> idle_health;
  for (int i = 0; i < kIdleRounds; ++i) {
    const Answer a = login(api_port, "127.0.0.1", kAdminPassword);
    if (a.status != 200) {
      std::cerr << "idle login answered " << a.status << "\n";
      return 1;
    }
    idle_login.push_back(a.ms);
    idle_health.push_back(health(api_port).ms);
  }
  const double idle_login_ms = median(idle_login);
  const double idle_health_ms = median(idle_health);
  std::printf("idle login_ms=%.1f health_ms=%.2f\n", idle_login_ms, idle_health_ms);

  // The spray: every address sends its whole limit at once.
  const std::size_t total = static_cast<std::size_t>(options.addresses) * options.per_address;
  std::vector<Answer> sprayed(total);
  std::atomic<std::size_t> started{0};
  std::vector<std::thread> threads;
  threads.reserve(total);
  const auto spray_began = Clock::now();
  for (unsigned a = 0; a < options.addresses; ++a) {
    const std::string source = "127.0.0." + std::to_string(a + 2);
    for (unsigned r = 0; r < options.per_address; ++r) {
      const std::size_t slot = static_cast<std::size_t>(a) * options.per_address + r;
      threads.emplace_back([&, source, slot] {
        started.fetch_add(1);
        sprayed[slot] = login(api_port, source, "wrong-password-spray");
      });
    }
  }
  // Once every spray request is on its way: the legitimate login and /health.
  while (started.load() < total) std::this_thread::yield();
  const Answer first = login(api_port, "127.0.0.1", kAdminPassword);
  const Answer during_health = health(api_port);
  // A 503 is retried after its Retry-After until a token comes (at most 30 times).
  double to_token_ms = first.ms;
  double after_retry_after_ms = first.ms;  // from the first Retry-After followed
  Answer last = first;
  for (int tries = 0; last.status == 503 && tries < 30; ++tries) {
    const int wait_s = std::clamp(std::atoi(last.retry_after.c_str()), 0, 5);
    std::this_thread::sleep_for(std::chrono::seconds(wait_s));
    to_token_ms += wait_s * 1000.0;
    if (tries == 0) after_retry_after_ms = 0;
    last = login(api_port, "127.0.0.1", kAdminPassword);
    to_token_ms += last.ms;
    after_retry_after_ms += last.ms + (tries == 0 ? 0 : wait_s * 1000.0);
  }
  for (auto& t : threads) t.join();
  const double spray_ms = std::chrono::duration<double, std::milli>(Clock::now() - spray_began).count();

  std::size_t checked = 0, busy = 0, busy_with_retry = 0, limited = 0, other = 0;
  for (const Answer& a : sprayed) {
    if (a.status == 401) {
      ++checked;
    } else if (a.status == 503) {
      ++busy;
      if (!a.retry_after.empty()) ++busy_with_retry;
    } else if (a.status == 429) {
      ++limited;
    } else {
      ++other;
    }
  }
  std::printf("spray requests=%zu checked_401=%zu busy_503=%zu busy_with_retry_after=%zu limited_429=%zu other=%zu "
              "all_answered_ms=%.0f\n",
              total, checked, busy, busy_with_retry, limited, other, spray_ms);
  std::printf("during login_status=%d login_ms=%.1f token_after_retries_ms=%.1f token_status=%d health_status=%d "
              "health_ms=%.2f\n",
              first.status, first.ms, to_token_ms, last.status, during_health.status, during_health.ms);
  const bool token_ok = last.status == 200 && after_retry_after_ms <= 5000;
  std::printf("token status=%d after_retry_after_ms=%.1f target<=5000 %s\n", last.status, after_retry_after_ms,
              token_ok ? "ok" : "MISSED");
  const double ratio = idle_login_ms > 0 ? first.ms / idle_login_ms : 0;
  std::printf("ratio login_during_over_idle=%.2f\n", ratio);
  std::printf("ratio health_during_over_idle=%.2f\n", idle_health_ms > 0 ? during_health.ms / idle_health_ms : 0);
  return token_ok ? 0 : 2;
}
