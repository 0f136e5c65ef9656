// End-to-end: many clients send random and mutated frames (see frame_generator.hpp) while
// one well-behaved charge point sends a Heartbeat every 100 ms. Throughout, every
// Heartbeat is answered; the server's resident memory stays under a bound that follows
// from its message limit; at the end the server still runs, answers, and stops cleanly
// on SIGTERM.
//
// What is asserted does not depend on the machine's speed: answers are counted, never
// rates, and the good client sends at least kGoodHeartbeatsAtLeast Heartbeats however few
// fit into the run. Answer times are printed; they are bounded only when
// RADU_FAULT_LATENCY_MS is set (scripts/faults.sh sets 2000 for its Release run).
//
// Form: RADU_FAULT_CLIENTS clients (default 20) for RADU_FAULT_SECONDS (default 5) with
// RADU_FAULT_SEED (default 1). scripts/faults.sh runs the full form (200 clients, 60
// seconds).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "e2e/faults/fault_support.hpp"
#include "e2e/faults/frame_generator.hpp"

namespace radu::e2e::faults {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::array<const char*, 4> kSubprotocols{"ocpp1.6", "ocpp2.0.1", "", "ocpp9.9"};
// The good client's Heartbeats in every run, however slowly the machine lets them go.
constexpr std::size_t kGoodHeartbeatsAtLeast = 20;
// A call unanswered this long is aborted, only so that a broken server cannot hang the test.
constexpr auto kGoodCallGiveUp = 60s;

struct GarbageStats {
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> connections{0};
  std::atomic<std::uint64_t> refused{0};  // connect or handshake failed
  std::atomic<std::uint64_t> closed_by_server{0};
  std::atomic<std::uint64_t> replies{0};
  std::array<std::atomic<std::uint64_t>, 15> by_kind{};
};

using Ws = websocket::stream<beast::tcp_stream>;

// Reads and drops whatever the server sends until the connection ends.
asio::awaitable<void> drain(std::shared_ptr<Ws> ws, std::shared_ptr<bool> done,
                            std::shared_ptr<asio::steady_timer> wake, GarbageStats& stats) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await ws->async_read(buffer, kTuple);
    (void)n;
    if (ec) break;
    stats.replies.fetch_add(1);
    buffer.consume(buffer.size());
  }
  *done = true;
  wake->cancel();
}

// Closes the connection at the deadline unless `stop` is cancelled first, so no client
// waits out a large write after the run is over.
asio::awaitable<void> close_at(std::shared_ptr<Ws> ws, std::shared_ptr<asio::steady_timer> stop) {
  auto [ec] = co_await stop->async_wait(kTuple);
  if (ec) co_return;
  beast::error_code ignored;
  beast::get_lowest_layer(*ws).socket().close(ignored);
}

// One misbehaving client: connects (with a new id each time, now and then the last one
// again), sends generated frames at a random pace until the server or the generator ends
// the connection, and starts over until the deadline.
asio::awaitable<void> garbage_client(unsigned short port, std::uint64_t seed, int index, Clock::time_point deadline,
                                     std::optional<unsigned> valid_weight, GarbageStats& stats) {
  auto ex = co_await asio::this_coro::executor;
  FrameGenerator gen(seed * 1'000'003 + static_cast<std::uint64_t>(index), valid_weight);
  asio::steady_timer pause(ex);
  std::string id;
  for (int generation = 0; Clock::now() < deadline; ++generation) {
    if (id.empty() || gen.uniform(0, 19) != 0) id = "FZ" + std::to_string(index) + "-" + std::to_string(generation);
    auto ws = std::make_shared<Ws>(ex);
    auto [cec] = co_await beast::get_lowest_layer(*ws).async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), kTuple);
    const std::string subprotocol = kSubprotocols[gen.uniform(0, kSubprotocols.size() - 1)];
    ws->set_option(websocket::stream_base::decorator([subprotocol](websocket::request_type& req) {
      if (!subprotocol.empty()) req.set(beast::http::field::sec_websocket_protocol, subprotocol);
    }));
    ws->read_message_max(64 * 1024 * 1024);
    beast::error_code hec = cec;
    if (!cec) {
      beast::get_lowest_layer(*ws).expires_after(5s);
      std::tie(hec) = co_await ws->async_handshake("127.0.0.1", "/ocpp/" + id, kTuple);
      beast::get_lowest_layer(*ws).expires_never();
    }
    if (hec) {
      stats.refused.fetch_add(1);
      pause.expires_after(std::chrono::milliseconds(20 + gen.uniform(0, 80)));
      co_await pause.async_wait(kTuple);
      continue;
    }
    stats.connections.fetch_add(1);
    ws->set_option(websocket::stream_base::timeout{5s, websocket::stream_base::none(), false});
    auto done = std::make_shared<bool>(false);
    auto wake = std::make_shared<asio::steady_timer>(ex, Clock::time_point::max());
    asio::co_spawn(ex, drain(ws, done, wake, stats), asio::detached);
    auto stop = std::make_shared<asio::steady_timer>(ex, deadline);
    asio::co_spawn(ex, close_at(ws, stop), asio::detached);

    bool dropped = false;
    while (Clock::now() < deadline && !*done) {
      Frame f = gen.next();
      stats.by_kind[static_cast<std::size_t>(f.kind)].fetch_add(1);
      if (f.kind == FrameKind::Drop) {
        dropped = true;
        break;
      }
      ws->text(!f.binary);
      auto [wec, n] = co_await ws->async_write(asio::buffer(f.bytes), kTuple);
      if (wec) break;
      stats.frames.fetch_add(1);
      stats.bytes.fetch_add(n);
      pause.expires_after(std::chrono::milliseconds(gen.uniform(0, 20)));
      co_await pause.async_wait(kTuple);
    }
    if (*done && !dropped && Clock::now() < deadline) stats.closed_by_server.fetch_add(1);
    // Sometimes a proper close, otherwise the TCP connection just goes.
    if (!*done && !dropped && Clock::now() < deadline && gen.uniform(0, 1) == 0) {
      beast::get_lowest_layer(*ws).expires_after(1s);
      (void)co_await ws->async_close(websocket::close_code::normal, kTuple);
    }
    stop->cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(*ws).socket().close(ignored);
    if (!*done) (void)co_await wake->async_wait(kTuple);
  }
}

// The well-behaved charge point: boots, then one Heartbeat every 100 ms until the
// deadline, and at least kGoodHeartbeatsAtLeast in all; every answer time is recorded.
// A call unanswered for kGoodCallGiveUp is aborted so the test cannot hang.
struct GoodClientResult {
  std::size_t sent = 0;
  std::size_t answered = 0;
  std::vector<double> latencies_ms;
  std::string failure;
};

GoodClientResult run_good_client(unsigned short port, Clock::time_point deadline) {
  GoodClientResult result;
  try {
    SyncStation st(port, "GOOD-1");
    if (!st.call("BootNotification", R"({"chargePointVendor":"Good","chargePointModel":"G1"})").ok()) {
      result.failure = "BootNotification not answered";
      return result;
    }
    // The watchdog ends a call unanswered for kGoodCallGiveUp: it waits for the call's end
    // or its give-up time, whichever comes first.
    std::mutex watch_mutex;
    std::condition_variable watch_changed;
    bool finished = false;
    std::optional<Clock::time_point> call_started;
    auto set_call = [&](std::optional<Clock::time_point> started) {
      {
        std::lock_guard lock(watch_mutex);
        call_started = started;
      }
      watch_changed.notify_all();
    };
    std::thread watchdog([&] {
      std::unique_lock lock(watch_mutex);
      while (!finished) {
        if (!call_started) {
          watch_changed.wait(lock);
        } else if (Clock::now() - *call_started >= kGoodCallGiveUp) {
          st.abort();
          return;
        } else {
          watch_changed.wait_until(lock, *call_started + kGoodCallGiveUp);
        }
      }
    });
    auto next = Clock::now();
    while (Clock::now() < deadline || result.sent < kGoodHeartbeatsAtLeast) {
      const auto begin = Clock::now();
      set_call(begin);
      ++result.sent;
      auto reply = st.call("Heartbeat", "{}");
      set_call(std::nullopt);
      if (!reply.ok() || reply.payload.find("currentTime") == std::string::npos) {
        result.failure = "Heartbeat " + std::to_string(result.sent) + " not answered: " + reply.payload;
        break;
      }
      ++result.answered;
      result.latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      next += 100ms;
      std::this_thread::sleep_until(std::max(next, Clock::now()));
    }
    {
      std::lock_guard lock(watch_mutex);
      finished = true;
    }
    watch_changed.notify_all();
    watchdog.join();
  } catch (const std::exception& e) {
    result.failure = e.what();
  }
  return result;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The whole check; `valid_weight` overrides the share of well-formed calls.
void run_garbage_check(std::optional<unsigned> valid_weight) {
  const int clients = static_cast<int>(env_number("RADU_FAULT_CLIENTS", 20));
  const auto duration = std::chrono::seconds(env_number("RADU_FAULT_SECONDS", 5));
  const auto seed = static_cast<std::uint64_t>(env_number("RADU_FAULT_SEED", 1));
  // Answer times depend on the machine and its load (in the sanitizer build parsing one
  // of the largest garbage frames holds up the other connections of its thread for a
  // second or two): bounded only when asked for, as the Release run of scripts/faults.sh
  // does.
  const long latency_bound_ms = env_number("RADU_FAULT_LATENCY_MS", 0);

  // Reconnects after every refused or closed connection: no accept limit in this run.
  FaultServer server(1'000'000);
  ASSERT_TRUE(server.start()) << server.process().dump();
  const pid_t pid = server.pid();
  ASSERT_GT(pid, 0);
  const long rss_start = rss_kib(pid).value_or(0);

  // Memory is sampled every 50 ms for the whole run; the peak of the first half is kept
  // apart to show whether memory keeps growing with the traffic.
  const auto begin = Clock::now();
  const auto deadline = begin + duration;
  std::atomic<bool> sampling{true};
  std::atomic<long> rss_peak{rss_start};
  std::atomic<long> rss_peak_first_half{rss_start};
  std::thread sampler([&] {
    while (sampling.load()) {
      if (auto rss = rss_kib(pid)) {
        rss_peak.store(std::max(rss_peak.load(), *rss));
        if (Clock::now() < begin + duration / 2) rss_peak_first_half.store(rss_peak.load());
      }
      std::this_thread::sleep_for(50ms);
    }
  });

  GarbageStats stats;
  asio::io_context io;
  for (int i = 0; i < clients; ++i) {
    asio::co_spawn(asio::make_strand(io), garbage_client(server.ws_port(), seed, i, deadline, valid_weight, stats),
                   asio::detached);
  }
  std::vector<std::thread> io_threads;
  for (int i = 0; i < 2; ++i) io_threads.emplace_back([&] { io.run_for(duration + 30s); });
  GoodClientResult good = run_good_client(server.ws_port(), deadline);
  for (auto& t : io_threads) t.join();
  const bool clients_finished = io.stopped();
  const double wind_down_s = std::chrono::duration<double>(Clock::now() - deadline).count();

  // Afterwards: still running and still answering a new connection.
  const bool running = server.pid() == pid;
  CallOutcome after;
  if (running) {
    try {
      SyncStation st(server.ws_port(), "GOOD-2");
      after = st.call("Heartbeat", "{}");
    } catch (const std::exception& e) {
      after.payload = e.what();
    }
  }
  const long rss_end = rss_kib(pid).value_or(0);
  sampling.store(false);
  sampler.join();
  // What the server gives back once the burst is over (the full form waits 30 s).
  const auto settle = std::chrono::seconds(env_number("RADU_FAULT_SETTLE_SECONDS", 0));
  long rss_settled = rss_end;
  if (running && settle.count() > 0) {
    std::this_thread::sleep_for(settle);
    rss_settled = rss_kib(pid).value_or(0);
  }

  // The bound grows with the number of connections, never with time or traffic: the
  // idle server, plus for every client one message at the limit while it is read and a
  // second one while its text is handled, plus a fixed allowance for allocator caches,
  // thread stacks and the database's page caches. A sanitizer build adds its quarantine
  // of freed blocks (256 MiB), redzones and shadow memory: half again on everything.
  const long per_client_kib = 2 * static_cast<long>(kMessageLimit / 1024);
  long bound_kib = rss_start + clients * per_client_kib + 256 * 1024;
#if defined(__SANITIZE_ADDRESS__)
  bound_kib = bound_kib * 3 / 2 + 256 * 1024;
#endif

  const double p50 = percentile(good.latencies_ms, 0.5);
  const double p99 = percentile(good.latencies_ms, 0.99);
  const double worst = percentile(good.latencies_ms, 1.0);
  std::printf(
      "[ faults ] %d clients, %lld s, seed %llu: %llu frames (%.1f MiB) on %llu connections, "
      "%llu closed by the server, %llu refused, %llu replies\n",
      clients, static_cast<long long>(duration.count()), static_cast<unsigned long long>(seed),
      static_cast<unsigned long long>(stats.frames.load()), static_cast<double>(stats.bytes.load()) / 1048576.0,
      static_cast<unsigned long long>(stats.connections.load()),
      static_cast<unsigned long long>(stats.closed_by_server.load()),
      static_cast<unsigned long long>(stats.refused.load()), static_cast<unsigned long long>(stats.replies.load()));
  std::string kinds;
  for (std::size_t k = 0; k < stats.by_kind.size(); ++k) {
    kinds += " " + std::string(kind_name(static_cast<FrameKind>(k))) + "=" + std::to_string(stats.by_kind[k].load());
  }
  std::printf("[ faults ] frames by kind:%s\n", kinds.c_str());
  std::printf("[ faults ] good client: %zu/%zu heartbeats answered, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
              good.answered, good.sent, p50, p99, worst);
  std::printf(
      "[ faults ] server RSS: start %ld KiB, peak %ld KiB (first half %ld KiB), end %ld KiB, "
      "bound %ld KiB; clients wound down in %.1f s\n",
      rss_start, rss_peak.load(), rss_peak_first_half.load(), rss_end, bound_kib, wind_down_s);
  std::printf("[ faults ] server RSS %lld s after the clients left: %ld KiB (%+.1f MiB against the start)\n",
              static_cast<long long>(settle.count()), rss_settled,
              static_cast<double>(rss_settled - rss_start) / 1024.0);

  EXPECT_TRUE(clients_finished) << "garbage clients still running 30 s after the deadline";
  EXPECT_EQ(good.failure, "") << server.process().dump();
  EXPECT_EQ(good.answered, good.sent);
  EXPECT_GE(good.answered, kGoodHeartbeatsAtLeast);
  if (latency_bound_ms > 0) {
    EXPECT_LT(worst, static_cast<double>(latency_bound_ms));
  }
  EXPECT_GT(stats.frames.load(), 0u);
  EXPECT_GT(stats.replies.load(), 0u);
  ASSERT_TRUE(running) << server.process().dump();
  EXPECT_TRUE(after.ok()) << after.payload;

  EXPECT_LT(rss_peak.load(), bound_kib) << "peak RSS beyond the bound of " << bound_kib << " KiB";

  const auto terminated = Clock::now();
  server.process().signal(SIGTERM);
  const auto exit_code = server.process().wait_exit(kStopWait);
  std::printf("[ faults ] server exited %.1f s after SIGTERM\n",
              std::chrono::duration<double>(Clock::now() - terminated).count());
  EXPECT_EQ(exit_code, 0) << server.process().dump();
  EXPECT_EQ(server.process().count(kDidNotStopText), 0u) << server.process().dump();
  for (const char* bad : {"AddressSanitizer", "runtime error:", "LeakSanitizer", "fatal:"}) {
    EXPECT_EQ(server.process().count(bad), 0u) << bad << "\n" << server.process().dump();
  }
}

TEST(GarbageClients, ServerKeepsAnsweringAWellBehavedClientWithBoundedMemory) { run_garbage_check(std::nullopt); }

// With one frame in ten a well-formed call (most of them database writes), 200 clients
// ask for about a thousand writes a second; the well-behaved charge point's every
// Heartbeat must still be answered. Full form: RADU_FAULT_CLIENTS=200
// RADU_FAULT_SECONDS=60 RADU_FAULT_LATENCY_MS=2000 test_e2e --gtest_filter='GarbageClients.*FloodWrites'
TEST(GarbageClients, WellBehavedClientAnsweredWithinTheBoundWhileOthersFloodWrites) { run_garbage_check(30); }

}  // namespace
}  // namespace radu::e2e::faults
