// Latency of the operators' list, statistics and analytics reads over a large
// database: seeds a fresh SQLite file with N charge points and M transactions (a year
// of history, most Completed, some Active and Failed), then times each read several
// times and prints the median and the worst run in milliseconds beside its target.
//
//   bench_rest_resources [charge_points] [transactions] [runs]   (default 1000 1000000 7)
//
// The reads are those the REST routes make: the transaction list (first and last
// page), one charge point's history page and statistics, the fleet statistics, and
// the five analytics reports (peak hours over its default 30 days and over a year).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "application/analytics/analytics_service.hpp"
#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/time/format.hpp"

namespace {

namespace asio = boost::asio;
using namespace radu;
using Clock = std::chrono::steady_clock;

template <class T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  auto f = asio::co_spawn(io, std::move(task), asio::use_future);
  io.restart();
  io.run();
  return f.get();
}

bool seed(db::DbConnection& db, int stations, int transactions, time::UtcDateTime now) {
  auto r = db.run_blocking([&](db::Connection& c) -> std::expected<void, db::DbError> {
    if (auto b = c.execute("BEGIN"); !b) return std::unexpected(b.error());
    for (int i = 0; i < stations; ++i) {
      char id[32];
      std::snprintf(id, sizeof id, "CP-%05d", i);
      const std::vector<db::Value> p = {db::Value(id), db::Value(i % 3 ? "Online" : "Offline"),
                                        db::Value(time::format_db(now - std::chrono::seconds(i)))};
      auto e = c.execute(
          "INSERT INTO charge_points (id, vendor, model, status, last_heartbeat, registered_at) "
          "VALUES (?, 'Vendor', 'Model', ?, ?, '2024-01-01T00:00:00+00:00')",
          p);
      if (!e) return std::unexpected(e.error());
      for (int n = 1; n <= 2; ++n) {
        const std::vector<db::Value> q = {db::Value(id), db::Value(n)};
        auto k = c.execute(
            "INSERT INTO connectors (charge_point_id, connector_id, status, updated_at) "
            "VALUES (?, ?, 'Available', '2024-01-01T00:00:00+00:00')",
            q);
        if (!k) return std::unexpected(k.error());
      }
    }
    std::mt19937_64 rng(42);
    const std::int64_t year = 365 * 86'400;
    for (int id = 1; id <= transactions; ++id) {
      // Ids grow with the start time, as the system allocates them.
      const std::int64_t age = year - (year * static_cast<std::int64_t>(id)) / transactions;
      const time::UtcDateTime started = now - std::chrono::seconds(age + 3600);
      const time::UtcDateTime stopped = started + std::chrono::seconds(1800 + rng() % 3600);
      const int roll = static_cast<int>(rng() % 100);
      const char* status = roll < 95 ? "Completed" : roll < 98 ? "Failed" : "Active";
      const std::int64_t energy = static_cast<std::int64_t>(rng() % 60'000);
      char cp[32];
      std::snprintf(cp, sizeof cp, "CP-%05d", static_cast<int>(rng() % static_cast<unsigned>(stations)));
      const bool done = status[0] != 'A';
      const std::vector<db::Value> p = {db::Value(std::int64_t{id}),
                                        db::Value(cp),
                                        db::Value(std::int64_t{1 + id % 2}),
                                        db::Value(time::format_db(started)),
                                        done ? db::Value(time::format_db(stopped)) : db::Value(),
                                        db::Value(status),
                                        done ? db::Value(energy) : db::Value(),
                                        done ? db::Value(energy * 15 / 10) : db::Value(),
                                        done ? db::Value(std::int64_t{energy}) : db::Value()};
      auto e = c.execute(
          "INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, "
          "stopped_at, status, energy_consumed, total_cost, meter_stop, currency) "
          "VALUES (?, ?, ?, 'TAG', 0, ?, ?, ?, ?, ?, ?, 'UZS')",
          p);
      if (!e) return std::unexpected(e.error());
    }
    if (auto e = c.execute("COMMIT"); !e) return std::unexpected(e.error());
    if (auto a = c.execute("ANALYZE"); !a) return std::unexpected(a.error());
    return {};
  });
  if (!r) std::fprintf(stderr, "seeding failed: %s\n", r.error().to_string().c_str());
  return r.has_value();
}

struct Measure {
  const char* name;
  double target_ms;
  std::function<bool()> once;  // false: the read failed
};

}  // namespace

int main(int argc, char** argv) {
  const int stations = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int transactions = argc > 2 ? std::atoi(argv[2]) : 1'000'000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  char dir_template[] = "/tmp/radu-bench-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) return 1;
  const std::string path = std::string(dir) + "/ocpp.db";

  auto db = db::connect_database_blocking("sqlite://" + path + "?mode=rwc", db::PoolOptions{});
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().to_string().c_str());
    return 1;
  }
  if (auto m = db::Migrator::up_blocking(*db); !m) {
    std::fprintf(stderr, "%s\n", m.error().to_string().c_str());
    return 1;
  }
  const time::UtcDateTime now = time::system_clock().now();
  const auto seed_start = Clock::now();
  if (!seed(*db, stations, transactions, now)) return 1;
  std::printf("seeded %d charge points, %d transactions in %.1f s (%s)\n", stations, transactions,
              std::chrono::duration<double>(Clock::now() - seed_start).count(), path.c_str());

  asio::io_context io;
  auto repos = std::make_shared<db::Repositories>(*db);
  auto registry = application::charging::session::SessionRegistry::create();
  application::analytics::AnalyticsService analytics(*db, registry);
  const std::uint32_t limit = 50;
  const std::uint32_t last_page = static_cast<std::uint32_t>((transactions + limit - 1) / limit);
  auto tx = repos->transactions();
  auto cps = repos->charge_points();

  const std::vector<Measure> reads = {
      {"transactions, first page", 10,
       [&] {
         return run(io, tx->page_all({1, limit})).has_value();
       }},
      {"transactions, last page", 10,
       [&] {
         return run(io, tx->page_all({last_page, limit})).has_value();
       }},
      {"transactions, middle page", 250,
       [&] {
         return run(io, tx->page_all({last_page / 2, limit})).has_value();
       }},
      {"charge point history, first page", 10,
       [&] {
         return run(io, tx->page_by_charge_point("CP-00007", {}, {1, limit})).has_value();
       }},
      {"charge point transaction stats", 250,
       [&] { return run(io, tx->counts_by_charge_point("CP-00007")).has_value(); }},
      {"charge point list (fleet stats)", 250, [&] { return run(io, cps->find_all()).has_value(); }},
      {"analytics summary", 250, [&] { return run(io, analytics.summary()).has_value(); }},
      {"analytics revenue (day)", 250, [&] { return run(io, analytics.revenue(std::nullopt)).has_value(); }},
      {"analytics revenue (month)", 250, [&] { return run(io, analytics.revenue(std::string("month"))).has_value(); }},
      {"analytics energy (week)", 250, [&] { return run(io, analytics.energy(std::string("week"))).has_value(); }},
      {"analytics peak hours", 250, [&] { return run(io, analytics.peak_hours(std::nullopt)).has_value(); }},
      {"analytics peak hours (365 days)", 250,
       [&] { return run(io, analytics.peak_hours(std::uint32_t{365})).has_value(); }},
      {"analytics station uptime", 250, [&] { return run(io, analytics.station_uptime()).has_value(); }},
  };
  std::printf("%-36s %10s %10s %10s\n", "read", "median ms", "worst ms", "target ms");
  bool all_ok = true;
  for (const auto& m : reads) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
      const auto t0 = Clock::now();
      if (!m.once()) {
        std::printf("%-36s failed\n", m.name);
        all_ok = false;
        break;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    if (ms.empty()) continue;
    std::sort(ms.begin(), ms.end());
    std::printf("%-36s %10.2f %10.2f %10.0f%s\n", m.name, ms[ms.size() / 2], ms.back(), m.target_ms,
                ms[ms.size() / 2] <= m.target_ms ? "" : "  (over target)");
  }
  (void)db->close_blocking();
  std::filesystem::remove_all(dir);
  return all_ok ? 0 : 1;
}
