// Latency of the operators' list, statistics and analytics reads as the history grows:
// seeds two fresh databases per engine with the same fleet, N charge points and a year of
// history each (a small one of S transactions and a large one of M; most Completed,
// some Failed, the newest few Active, one in 20 started with an external order id),
// then times each read on both, in turn, several times and prints the medians, the
// large one's worst run beside its target, and the ratio large ÷ small.
//
//   bench_rest_resources [--engine sqlite|postgres|both] [charge_points] [transactions]
//                        [runs] [small]       (default sqlite 500 1000000 7 10000)
//
// The engines: SQLite files in temporary folders, and databases on a PostgreSQL 15
// cluster of the benchmark's own (the tests' cluster: initdb and pg_ctl in a temporary
// folder, run as "nobody" when the benchmark runs as root). With both, every read runs
// on the four databases in turn and the last column is PostgreSQL's large figure over
// SQLite's.
//
// The reads are those the REST routes make: the transaction list (first, middle and
// last page; narrowed by status, by charge point), one charge point's history page
// (plain, by status, by a date range, by an external order id), its active
// transactions and statistics, the fleet statistics, and the five analytics reports
// (peak hours over its default 30 days and over a year). Every read but the deep
// pages (the middle of a list: their offset grows with the rows by nature) should stay
// within kBound × its small figure; a read past it is marked. The lists of one charge
// point are read in pages of kStationLimit rows, which its history fills in the small
// database too, so that both answer as many rows and only the history differs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "application/analytics/analytics_service.hpp"
#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/copy.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "support/postgres_cluster.hpp"
#include "shared/time/format.hpp"
#include "shared/time/parse.hpp"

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
      // Only the newest sessions can still run (about one a charge point).
      const int roll = static_cast<int>(rng() % 100);
      const bool newest = id > transactions - stations;
      const char* status = newest && roll < 50 ? "Active" : roll < 97 ? "Completed" : "Failed";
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
                                        done ? db::Value(std::int64_t{energy}) : db::Value(),
                                        id % 20 == 0 ? db::Value("ORD-" + std::to_string(id)) : db::Value()};
      auto e = c.execute(
          "INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, "
          "stopped_at, status, energy_consumed, total_cost, meter_stop, currency, external_order_id) "
          "VALUES (?, ?, ?, 'TAG', 0, ?, ?, ?, ?, ?, ?, 'UZS', ?)",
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

// Every read but the deep pages stays within this many times its small figure.
constexpr double kBound = 3.0;
// The page size of one charge point's lists (the fleet list's is 50), and the charge
// point they read.
constexpr std::uint32_t kStationLimit = 10;
constexpr const char* kStation = "CP-00007";

// One seeded database and the services over it.
struct Fixture {
  std::string dir;
  std::unique_ptr<db::DbConnection> db;
  std::shared_ptr<db::Repositories> repos;
  std::unique_ptr<application::analytics::AnalyticsService> analytics;
  int transactions = 0;
  std::uint32_t last_page = 1;
  std::uint32_t completed_middle_page = 1;
  std::string order_station;  // the charge point of the newest order id, and that id
  std::string order_id;
  db::TransactionFilter page_of_dates;  // the station's start times that hold one page
};

std::optional<std::string> text_of(db::DbConnection& db, const std::string& sql, std::vector<db::Value> params = {}) {
  std::optional<std::string> out;
  auto r = db.run_blocking([&](db::Connection& c) {
    return c.query(sql, params, [&](const db::Row& row) -> std::expected<void, db::DbError> {
      out = row.text(0);
      return {};
    });
  });
  if (!r) return std::nullopt;
  return out;
}

// The store a fixture lives in.
enum class Store { Sqlite, Postgres };

// An SQLite fixture: a file in a folder of its own, seeded.
// A PostgreSQL fixture: a new database on the benchmark's own cluster (the tests' one,
// started on first use), filled by the site copy from the SQLite fixture of the same rows
// (`source`, or one made for the purpose): the same rows on both engines, and loaded in
// one pass with the triggers off and the kept totals copied, where a row-at-a-time seed
// through the triggers took about 0.25 ms a row there.
std::unique_ptr<Fixture> make_fixture(Store engine, int stations, int transactions, time::UtcDateTime now,
                                      std::uint32_t limit, const Fixture* source = nullptr) {
  auto f = std::make_unique<Fixture>();
  std::unique_ptr<Fixture> own_source;
  std::string url;
  std::string label;
  const auto seed_start = Clock::now();
  if (engine == Store::Postgres) {
    if (!source) {
      own_source = make_fixture(Store::Sqlite, stations, transactions, now, limit);
      if (!own_source) return nullptr;
      source = own_source.get();
    }
    std::optional<db::Connection> target;
    try {
      url = test::PostgresCluster::shared().create_database();
      const std::string name = url.substr(url.rfind('/') + 1);
      auto pg = db::Connection::open_postgres(test::PostgresCluster::shared().target(name));
      if (!pg) {
        std::fprintf(stderr, "%s\n", pg.error().to_string().c_str());
        return nullptr;
      }
      target.emplace(std::move(*pg));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return nullptr;
    }
    auto from = db::Connection::open(source->dir + "/ocpp.db", db::OpenMode::ReadOnly);
    if (!from) {
      std::fprintf(stderr, "%s\n", from.error().to_string().c_str());
      return nullptr;
    }
    if (auto copied = db::copy_database(*from, *target); !copied) {
      std::fprintf(stderr, "copy to PostgreSQL failed: %s\n", copied.error().c_str());
      return nullptr;
    }
    for (const char* sql : {"VACUUM", "ANALYZE"}) {
      if (auto r = target->execute(sql); !r) {
        std::fprintf(stderr, "%s: %s\n", sql, r.error().to_string().c_str());
        return nullptr;
      }
    }
    label = "PostgreSQL, copied from " + source->dir + "/ocpp.db";
  } else {
    char dir_template[] = "/tmp/radu-bench-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return nullptr;
    f->dir = dir;
    url = "sqlite://" + f->dir + "/ocpp.db?mode=rwc";
    label = f->dir + "/ocpp.db";
  }
  auto db = db::connect_database_blocking(url, db::PoolOptions{});
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().to_string().c_str());
    return nullptr;
  }
  f->db = std::make_unique<db::DbConnection>(std::move(*db));
  if (auto m = db::Migrator::up_blocking(*f->db); !m) {
    std::fprintf(stderr, "%s\n", m.error().to_string().c_str());
    return nullptr;
  }
  if (engine == Store::Sqlite && !seed(*f->db, stations, transactions, now)) return nullptr;
  std::printf("%s %d charge points, %d transactions in %.1f s (%s)\n",
              engine == Store::Sqlite ? "seeded" : "loaded", stations, transactions,
              std::chrono::duration<double>(Clock::now() - seed_start).count(), label.c_str());
  if (own_source) {
    (void)own_source->db->close_blocking();
    std::filesystem::remove_all(own_source->dir);
  }
  f->transactions = transactions;
  f->repos = std::make_shared<db::Repositories>(*f->db);
  auto registry = application::charging::session::SessionRegistry::create();
  f->analytics = std::make_unique<application::analytics::AnalyticsService>(*f->db, registry);
  f->last_page = static_cast<std::uint32_t>((transactions + limit - 1) / limit);
  const auto completed = text_of(*f->db, "SELECT COUNT(*) FROM transactions WHERE status = 'Completed'");
  f->completed_middle_page =
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::stoll(completed.value_or("0")) / limit / 2));
  f->order_id = text_of(*f->db,
                        "SELECT external_order_id FROM transactions WHERE external_order_id IS NOT NULL "
                        "ORDER BY id DESC LIMIT 1")
                    .value_or("ORD-0");
  f->order_station =
      text_of(*f->db, "SELECT charge_point_id FROM transactions WHERE external_order_id = ?", {db::Value(f->order_id)})
          .value_or("CP-00007");
  // The date range from the start of the station's kStationLimit-th newest transaction
  // to now: one page of rows in either database (a few days in the large one, months in
  // the small one).
  const auto from = text_of(*f->db,
                            "SELECT started_at FROM transactions WHERE charge_point_id = ? "
                            "ORDER BY started_at DESC LIMIT 1 OFFSET ?",
                            {db::Value(std::string(kStation)), db::Value(std::int64_t{kStationLimit - 1})});
  if (!from) return nullptr;
  auto from_date = time::parse_db(*from);
  if (!from_date) return nullptr;
  f->page_of_dates.from_date = *from_date;
  f->page_of_dates.to_date = now;
  return f;
}

struct Measure {
  const char* name;
  double target_ms;
  bool deep;                               // a deep page: not held to the bound
  std::function<bool(Fixture&)> once;  // false: the read failed
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // "--engine sqlite|postgres|both" may come first; the numbers follow.
  std::vector<Store> engines = {Store::Sqlite};
  if (argc > 2 && std::string_view(argv[1]) == "--engine") {
    const std::string_view e = argv[2];
    if (e == "postgres")
      engines = {Store::Postgres};
    else if (e == "both")
      engines = {Store::Sqlite, Store::Postgres};
    else if (e != "sqlite")
      return 2;
    argc -= 2;
    argv += 2;
  }
  const int stations = argc > 1 ? std::atoi(argv[1]) : 500;
  const int transactions = argc > 2 ? std::atoi(argv[2]) : 1'000'000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  const int small_transactions = argc > 4 ? std::atoi(argv[4]) : 10'000;
  if (stations <= 0 || transactions <= 0 || runs <= 0 || small_transactions <= 0) return 2;

  const time::UtcDateTime now = time::system_clock().now();
  const std::uint32_t limit = 50;
  // Per engine, its small and its large database.
  struct Side {
    Store engine;
    std::unique_ptr<Fixture> small, large;
  };
  std::vector<Side> sides;
  for (const auto engine : engines) {
    // PostgreSQL's databases are copies of SQLite's when both run.
    const Side* sqlite = sides.empty() ? nullptr : &sides.front();
    Side side{engine, make_fixture(engine, stations, small_transactions, now, limit, sqlite ? sqlite->small.get() : nullptr),
              nullptr};
    if (!side.small) return 1;
    side.large = make_fixture(engine, stations, transactions, now, limit, sqlite ? sqlite->large.get() : nullptr);
    if (!side.large) return 1;
    sides.push_back(std::move(side));
  }
  asio::io_context io;
  const std::string cp = kStation;
  auto status = [](const char* s) { return db::TransactionListFilter{std::nullopt, std::string(s)}; };
  auto history_status = [](const char* s) {
    db::TransactionFilter f;
    f.status = s;
    return f;
  };

  const std::vector<Measure> reads = {
      {"transactions, first page", 10, false,
       [&](Fixture& f) { return run(io, f.repos->transactions()->page_all({1, limit})).has_value(); }},
      {"transactions, last page", 10, false,
       [&](Fixture& f) { return run(io, f.repos->transactions()->page_all({f.last_page, limit})).has_value(); }},
      {"transactions, middle page", 250, true,
       [&](Fixture& f) {
         return run(io, f.repos->transactions()->page_all({f.last_page / 2, limit})).has_value();
       }},
      {"status=Completed, first page", 10, false,
       [&](Fixture& f) {
         return run(io, f.repos->transactions()->page_all({1, limit}, status("Completed"))).has_value();
       }},
      {"status=Completed, middle page", 250, true,
       [&](Fixture& f) {
         return run(io, f.repos->transactions()->page_all({f.completed_middle_page, limit}, status("Completed")))
             .has_value();
       }},
      {"status=Active, first page", 10, false,
       [&](Fixture& f) {
         return run(io, f.repos->transactions()->page_all({1, limit}, status("Active"))).has_value();
       }},
      {"status=Failed, first page", 10, false,
       [&](Fixture& f) {
         return run(io, f.repos->transactions()->page_all({1, limit}, status("Failed"))).has_value();
       }},
      {"charge_point_id=, first page", 10, false,
       [&](Fixture& f) {
         return run(io, f.repos->transactions()->page_all({1, kStationLimit}, {cp, std::nullopt})).has_value();
       }},
      {"charge point history, first page", 10, false,
       [&](Fixture& f) {
         return run(io, f.repos->transactions()->page_by_charge_point(cp, {}, {1, kStationLimit})).has_value();
       }},
      {"charge point history, Completed", 10, false,
       [&](Fixture& f) {
         return run(io, f.repos->transactions()->page_by_charge_point(cp, history_status("completed"), {1, kStationLimit}))
             .has_value();
       }},
      {"charge point history, date range", 10, false,
       [&](Fixture& f) {
         return run(io, f.repos->transactions()->page_by_charge_point(cp, f.page_of_dates, {1, kStationLimit}))
             .has_value();
       }},
      {"charge point history, order id", 10, false,
       [&](Fixture& f) {
         db::TransactionFilter by_order;
         by_order.external_order_id = f.order_id;
         return run(io, f.repos->transactions()->page_by_charge_point(f.order_station, by_order, {1, kStationLimit}))
             .has_value();
       }},
      {"charge point active transactions", 10, false,
       [&](Fixture& f) { return run(io, f.repos->transactions()->find_active_by_charge_point(cp)).has_value(); }},
      {"charge point transaction stats", 250, false,
       [&](Fixture& f) { return run(io, f.repos->transactions()->counts_by_charge_point(cp)).has_value(); }},
      {"charge point list (fleet stats)", 250, false,
       [&](Fixture& f) { return run(io, f.repos->charge_points()->find_all()).has_value(); }},
      {"analytics summary", 250, false, [&](Fixture& f) { return run(io, f.analytics->summary()).has_value(); }},
      {"analytics revenue (day)", 250, false,
       [&](Fixture& f) { return run(io, f.analytics->revenue(std::nullopt)).has_value(); }},
      {"analytics revenue (month)", 250, false,
       [&](Fixture& f) { return run(io, f.analytics->revenue(std::string("month"))).has_value(); }},
      {"analytics energy (week)", 250, false,
       [&](Fixture& f) { return run(io, f.analytics->energy(std::string("week"))).has_value(); }},
      {"analytics peak hours", 250, false,
       [&](Fixture& f) { return run(io, f.analytics->peak_hours(std::nullopt)).has_value(); }},
      {"analytics peak hours (365 days)", 250, false,
       [&](Fixture& f) { return run(io, f.analytics->peak_hours(std::uint32_t{365})).has_value(); }},
      {"analytics station uptime", 250, false,
       [&](Fixture& f) { return run(io, f.analytics->station_uptime()).has_value(); }},
  };
  const auto engine_name = [](Store e) { return e == Store::Postgres ? "pg" : "sqlite"; };
  std::printf("%-34s", "read");
  for (const auto& side : sides) {
    const char* e = engine_name(side.engine);
    std::printf(" %7s small %7s large %7s worst %7s ratio", e, e, e, e);
  }
  std::printf(" %8s%s\n", "target", sides.size() > 1 ? "  pg/sqlite large" : "");
  bool all_ok = true;
  for (const auto& m : reads) {
    // All databases in turn, so that a change in the machine's speed meets each.
    std::vector<std::vector<double>> ms(sides.size() * 2);
    bool ok = true;
    for (int i = 0; i < runs && ok; ++i) {
      for (std::size_t s = 0; s < sides.size() && ok; ++s) {
        for (int which = 0; which < 2; ++which) {
          Fixture& f = which == 0 ? *sides[s].small : *sides[s].large;
          const auto t0 = Clock::now();
          if (!m.once(f)) {
            ok = false;
            break;
          }
          ms[s * 2 + which].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
      }
    }
    if (!ok) {
      std::printf("%-34s failed\n", m.name);
      all_ok = false;
      continue;
    }
    std::printf("%-34s", m.name);
    std::string marks;
    std::vector<double> large_medians;
    for (std::size_t s = 0; s < sides.size(); ++s) {
      const double s_med = median(ms[s * 2]);
      const double l_med = median(ms[s * 2 + 1]);
      const double ratio = s_med > 0 ? l_med / s_med : 0;
      large_medians.push_back(l_med);
      std::printf(" %13.3f %13.3f %13.3f %12.2fx", s_med, l_med,
                  *std::max_element(ms[s * 2 + 1].begin(), ms[s * 2 + 1].end()), ratio);
      const std::string e = sides.size() > 1 ? std::string(" ") + engine_name(sides[s].engine) : std::string();
      if (l_med > m.target_ms) marks += "  (over target" + e + ")";
      if (!m.deep && ratio > kBound) marks += "  (over bound" + e + ")";
    }
    std::printf(" %8.0f", m.target_ms);
    if (sides.size() > 1) std::printf(" %16.2fx", large_medians[0] > 0 ? large_medians[1] / large_medians[0] : 0);
    std::printf("%s%s\n", m.deep ? "  (deep page)" : "", marks.c_str());
  }
  std::printf("bound: every read but a deep page within %.0fx its %d-row figure\n", kBound, small_transactions);
  for (auto& side : sides) {
    for (auto* f : {side.small.get(), side.large.get()}) {
      (void)f->db->close_blocking();
      if (!f->dir.empty()) std::filesystem::remove_all(f->dir);
    }
  }
  return all_ok ? 0 : 1;
}
