// Throughput of the shared runtime pieces: the sharded map against one mutex-guarded
// map, broadcast sends, blocking-pool round trips and log calls. Prints rates and ratios;
// bounded to a few seconds.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "shared/async/blocking_pool.hpp"
#include "shared/async/broadcast.hpp"
#include "shared/async/sharded_map.hpp"
#include "shared/log/format.hpp"
#include "shared/log/log.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set. The double-based duration keeps
// fractions, so an interval of 250 ms reads as 0.25.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One mutex around one map: the baseline for the sharded map.
struct LockedMap {
  std::mutex mutex;
  std::unordered_map<std::string, int> map;
  void insert(const std::string& k, int v) {
    std::lock_guard lock(mutex);
    map.insert_or_assign(k, v);
  }
  // Reports presence only, like `contains` in the sharded adapter, so both maps are asked the same
  // question.
  bool get(const std::string& k) {
    std::lock_guard lock(mutex);
    return map.find(k) != map.end();
  }
  void remove(const std::string& k) {
    std::lock_guard lock(mutex);
    map.erase(k);
  }
};

// `writes_per_16`: how many of every 16 operations insert or remove (the rest read).
template <typename Map>
double map_ops_per_second(Map& map, unsigned threads, int ops_per_thread, int writes_per_16) {
  // The keys and the starting entries are made before any worker exists, so they stay out of the
  // measured time and the workers can share `keys` read-only.
  std::vector<std::string> keys;
  for (int i = 0; i < 4096; ++i) keys.push_back("CP" + std::to_string(i));
  // Fills every second key, 2048 of 4096. As inserts and removes come in equal numbers, the map
  // stays about half full during the run.
  for (std::size_t i = 0; i < keys.size(); i += 2) map.insert(keys[i], 0);
  // `ready` counts the workers that have reached the starting line and `go` releases them
  // together. Without the pair, early threads would run uncontended while later ones were still
  // being created.
  std::atomic<unsigned> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      ++ready;
      while (!go) std::this_thread::yield();
      // The state must not be zero, because xorshift would then produce nothing but zeros.
      std::uint32_t x = 2463534242u + t * 7919u;  // xorshift: a different key walk per thread
      for (int i = 0; i < ops_per_thread; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const auto& k = keys[x % keys.size()];
        // With writes_per_16 = 8, slots 0 to 3 insert, 4 to 7 remove and 8 to 15 read. With 2,
        // slot 0 inserts, slot 1 removes and the other fourteen read.
        int slot = i % 16;
        if (slot < writes_per_16 / 2) {
          map.insert(k, i);
        } else if (slot < writes_per_16) {
          map.remove(k);
        } else {
          (void)map.get(k);
        }
      }
    });
  }
  while (ready < threads) std::this_thread::yield();
  auto start = Clock::now();
  go = true;
  for (auto& w : workers) w.join();
  // The time runs until the slowest worker has been joined. The cast makes the product floating
  // point, so a large total count cannot overflow an integer.
  return threads * static_cast<double>(ops_per_thread) / seconds_since(start);
}

// Gives the sharded map the three method names that map_ops_per_second calls. It takes no lock of
// its own, so concurrent calls rely on the map's own locking.
struct ShardedAdapter {
  radu::async::ShardedMap<std::string, int> map;
  void insert(const std::string& k, int v) { map.insert(k, v); }
  bool get(const std::string& k) { return map.contains(k); }
  void remove(const std::string& k) { map.remove(k); }
};

void bench_maps() {
  // hardware_concurrency may return 0 when the count is unknown; the lower bound of two also
  // guarantees some contention.
  unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  constexpr int kOps = 1000000;
  for (int writes : {2, 8}) {
    LockedMap locked;
    ShardedAdapter sharded;
    double base = map_ops_per_second(locked, threads, kOps, writes);
    double fast = map_ops_per_second(sharded, threads, kOps, writes);
    std::printf(
        "map, %u threads, %d/16 writes: one mutex %.2f Mops/s, sharded %.2f Mops/s, "
        "ratio %.2fx\n",
        threads, writes, base / 1e6, fast / 1e6, fast / base);
  }
}

// Every receiver is emptied after the first send and then after each 512 further sends, so at most
// 512 messages wait unread. The time spent draining counts in the printed send rate.
void bench_broadcast() {
  constexpr int kSends = 200000;
  for (int subscribers : {0, 1, 4}) {
    radu::async::BroadcastSender<std::string> tx(1024);
    std::vector<radu::async::BroadcastReceiver<std::string>> rx;
    for (int i = 0; i < subscribers; ++i) rx.push_back(tx.subscribe());
    auto start = Clock::now();
    for (int i = 0; i < kSends; ++i) {
      tx.send("event payload of a typical size, about sixty-four bytes long....");
      if (i % 512 == 0) {
        for (auto& r : rx) {
          while (r.try_recv()) {
          }
        }
      }
    }
    std::printf("broadcast, %d subscribers: %.2f M sends/s\n", subscribers, kSends / seconds_since(start) / 1e6);
  }
}

// The coroutine awaits each job before it submits the next, so one job is in flight at a time. The
// figure is therefore the latency of a round trip, not the throughput of the two-thread pool.
void bench_pool() {
  constexpr int kJobs = 20000;
  boost::asio::io_context io;
  radu::async::BlockingPool pool(2);
  auto start = Clock::now();
  auto done = boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<int> {
        int sum = 0;
        for (int i = 0; i < kJobs; ++i) sum += co_await pool.run([i] { return i & 1; });
        co_return sum;
      },
      boost::asio::use_future);
  io.run();
  // Rethrows an exception that ended the coroutine, which would otherwise pass unnoticed and leave
  // a meaningless time.
  done.get();
  double us = seconds_since(start) / kJobs * 1e6;
  std::printf("blocking pool: %.2f us per round trip (I/O thread -> pool -> I/O thread)\n", us);
}

void bench_log() {
  constexpr int kCalls = 1000000;
  auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    radu::log::debug("kovalta_radu::bench", "disabled line", {{"i", i}, {"cp", "CP001"}});
  }
  double disabled_ns = seconds_since(start) / kCalls * 1e9;
  std::vector<radu::log::Field> fields{{"i", 1}, {"cp", "CP001"}, {"action", "Heartbeat"}};
  radu::log::Span span("ws_connection", {{"charge_point_id", "CP001"}});
  // Built once outside the loops, so the two formatting figures contain no cost of building the
  // event.
  radu::log::EventView event{
      radu::log::Level::info,          "kovalta_radu::bench", "formatted line", fields, span.data(),
      std::chrono::system_clock::now()};
  constexpr int kFormats = 200000;
  // Sums the line lengths of both formats and is printed at the end, which keeps the formatting
  // results in use.
  std::size_t bytes = 0;
  start = Clock::now();
  for (int i = 0; i < kFormats; ++i) bytes += radu::log::format_text(event).size();
  double text_ns = seconds_since(start) / kFormats * 1e9;
  start = Clock::now();
  for (int i = 0; i < kFormats; ++i) bytes += radu::log::format_json(event).size();
  double json_ns = seconds_since(start) / kFormats * 1e9;
  std::printf("log: disabled call %.1f ns, text line %.0f ns, JSON line %.0f ns (%zu bytes)\n", disabled_ns, text_ns,
              json_ns, bytes);
}

}  // namespace

int main() {
  bench_maps();
  bench_broadcast();
  bench_pool();
  bench_log();
  return 0;
}
