// Event bus throughput: one publisher thread publishes meter-value events while 0, 1 or
// 16 subscribers (coroutines on a shared io_context) drain the bus. Prints the publish rate, the rate
// at which each subscriber received events, how many events the subscribers missed by
// falling behind, and the publish rate relative to the bus without subscribers.
//
//   bench_event_bus [events]      (default 200000)
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "application/events/event_bus.hpp"

namespace {

namespace asio = boost::asio;
namespace de = radu::domain::events;
using radu::application::events::EventBus;
using radu::application::events::EventSubscriber;
using Clock = std::chrono::steady_clock;

struct Result {
  double publish_rate = 0;   // events per second published
  double delivery_rate = 0;  // events per second received, per subscriber (mean)
  std::uint64_t received = 0;
  std::uint64_t missed = 0;
};

de::MeterValuesReceived sample_event(std::uint64_t i) {
  return de::MeterValuesReceived{"CP-0001",
                                 1,
                                 42,
                                 12345.0 + static_cast<double>(i),
                                 static_cast<double>(i),
                                 7200.0,
                                 55.5,
                                 radu::time::UtcDateTime::from_unix(1714557600),
                                 std::nullopt};
}

Result run(std::size_t subscribers, std::uint64_t events, unsigned io_threads) {
  auto bus = EventBus::create();
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::size_t> ready{0};
  std::vector<std::thread> threads;
  std::vector<std::chrono::nanoseconds> drain_times(subscribers);

  // Subscribers are coroutines on one shared io_context, as notification connections
  // are in the server, run by all but one hardware thread (the publisher's).
  asio::io_context io;
  for (std::size_t s = 0; s < subscribers; ++s) {
    auto sub = std::make_shared<EventSubscriber>(bus->subscribe());
    asio::co_spawn(
        io,
        [&, s, sub]() -> asio::awaitable<void> {
          ++ready;
          std::uint64_t n = 0;
          Clock::time_point first{};
          while (auto e = co_await sub->recv()) {
            if (n++ == 0) first = Clock::now();
          }
          drain_times[s] = n > 0 ? Clock::now() - first : std::chrono::nanoseconds(0);
          received += n;
        },
        asio::detached);
  }
  if (subscribers > 0) {
    for (unsigned i = 0; i < io_threads; ++i) threads.emplace_back([&io] { io.run(); });
  }
  while (ready.load() < subscribers) std::this_thread::yield();

  const auto t0 = Clock::now();
  for (std::uint64_t i = 0; i < events; ++i) bus->publish(sample_event(i));
  const auto t1 = Clock::now();
  bus.reset();  // closes the bus: subscribers drain what is retained and stop
  for (auto& t : threads) t.join();

  Result r;
  const double secs = std::chrono::duration<double>(t1 - t0).count();
  r.publish_rate = static_cast<double>(events) / secs;
  r.received = received.load();
  r.missed = subscribers * events - r.received;
  if (subscribers > 0) {
    double sum = 0;
    for (auto d : drain_times) sum += std::chrono::duration<double>(d).count();
    const double mean_secs = sum / static_cast<double>(subscribers);
    r.delivery_rate =
        static_cast<double>(r.received) / static_cast<double>(subscribers) / (mean_secs > 0 ? mean_secs : secs);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t events = 200000;
  if (argc > 1) events = std::strtoull(argv[1], nullptr, 10);
  if (events == 0) events = 1;
  const unsigned hw = std::thread::hardware_concurrency();
  const unsigned io_threads = hw > 1 ? hw - 1 : 1;

  std::printf("event bus: %llu meter-value events, capacity %zu, %u subscriber threads\n",
              static_cast<unsigned long long>(events), radu::application::events::kEventBusCapacity, io_threads);
  std::printf("%12s %18s %22s %12s %10s\n", "subscribers", "published/s", "received/s per sub", "missed", "ratio");
  double baseline = 0;
  for (std::size_t subs : {std::size_t{0}, std::size_t{1}, std::size_t{16}}) {
    Result r = run(subs, events, io_threads);
    if (subs == 0) baseline = r.publish_rate;
    std::printf("%12zu %18.0f %22.0f %12llu %10.2f\n", subs, r.publish_rate, r.delivery_rate,
                static_cast<unsigned long long>(r.missed), r.publish_rate / baseline);
  }
  return 0;
}
