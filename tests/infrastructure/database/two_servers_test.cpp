// Two servers on one PostgreSQL database: each its own pool, write batcher and in-process
// write gate, as two processes have. The billing claim taken by both at once bills the
// session once; a batch that a deadlock with another session cancels runs again and
// its write is kept.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/log/capture.hpp"
#include "support/async_util.hpp"
#include "support/postgres_cluster.hpp"

namespace radu::db {
namespace {

using radu::test::PostgresCluster;

struct TwoServers {
  std::string url = PostgresCluster::shared().create_database();
  DbConnection a = open_one();
  DbConnection b = open_one();

  DbConnection open_one() const {
    auto db = connect_database_blocking(url, PoolOptions{});
    if (!db) throw std::runtime_error(db.error().to_string());
    return std::move(*db);
  }
  void exec(const std::string& sql) {
    auto r = a.run_blocking([&](Connection& c) { return c.execute(sql); });
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
  }
  std::string value(const std::string& sql) {
    std::string out = "<no row>";
    auto r = a.run_blocking([&](Connection& c) {
      return c.query(sql, {}, [&](const Row& row) -> std::expected<void, DbError> {
        out = row.type(0) == StoredType::Null ? "NULL" : row.text(0);
        return {};
      });
    });
    EXPECT_TRUE(r) << sql;
    return out;
  }
  ~TwoServers() {
    (void)a.close_blocking();
    (void)b.close_blocking();
  }
};

void two_servers_seed(TwoServers& s) {
  ASSERT_TRUE(Migrator::up_blocking(s.a));
  ASSERT_TRUE(Migrator::up_blocking(s.b));  // finds every migration applied
  s.exec("INSERT INTO charge_points (id, vendor, model, status, registered_at) VALUES ('CP1', 'V', 'M', 'Online', "
         "'2024-03-01T10:00:00+00:00')");
  for (int connector : {1, 2}) {
    s.exec("INSERT INTO connectors (charge_point_id, connector_id, status, updated_at) VALUES ('CP1', " +
           std::to_string(connector) + ", 'Available', '2024-03-01T10:00:00+00:00')");
  }
}

TEST(TwoServersOnPostgres, BillASessionOnce) {
  TwoServers s;
  two_servers_seed(s);
  s.exec("INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, meter_stop, started_at, "
         "stopped_at, status, billing_status) VALUES (7, 'CP1', 1, 'TAG', 0, 500, '2024-03-01T10:00:00+00:00', "
         "'2024-03-01T11:00:00+00:00', 'Completed', 'Pending')");
  const auto billing_a = std::make_shared<Repositories>(s.a)->billing();
  const auto billing_b = std::make_shared<Repositories>(s.b)->billing();
  BillingRecord bill;
  bill.transaction_id = 7;
  bill.currency = "UZS";
  bill.energy_wh = 500;
  bill.energy_cost = 1000;
  bill.total_cost = 1000;
  bill.status = domain::BillingStatus::Calculated;

  boost::asio::io_context io;
  std::vector<std::future<RepoResult<bool>>> claims;
  for (int i = 0; i < 8; ++i) {
    for (const auto& billing : {billing_a, billing_b}) {
      claims.push_back(boost::asio::co_spawn(io, billing->update_billing_with_totals("CP1", 1, bill, 500, 1000),
                                             boost::asio::use_future));
    }
  }
  ASSERT_TRUE(radu::test::run_until(io, [&] {
    for (auto& f : claims) {
      if (!radu::test::ready(f)) return false;
    }
    return true;
  }));
  int added = 0;
  for (auto& f : claims) {
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().to_string();
    added += *r ? 1 : 0;
  }
  EXPECT_EQ(added, 1);
  EXPECT_EQ(s.value("SELECT total_amount || '|' || total_energy_wh FROM connectors WHERE connector_id = 1"),
            "1000|500");
  EXPECT_EQ(s.value("SELECT billing_status || '|' || total_cost FROM transactions WHERE id = 7"), "Calculated|1000");
}

// Session X locks connector 1 and, once server B's batch holds connector 2 and waits for
// connector 1, asks for connector 2: a deadlock. X waits longer before it looks for one,
// so B's transaction is the one cancelled; B runs it again once X has committed.
TEST(TwoServersOnPostgres, ABatchCancelledByADeadlockRunsAgain) {
  TwoServers s;
  two_servers_seed(s);
  auto x_target = parse_postgres_url(s.url);
  ASSERT_TRUE(x_target);
  auto x = Connection::open_postgres(*x_target);
  ASSERT_TRUE(x) << x.error().to_string();
  ASSERT_TRUE(x->execute("SET deadlock_timeout = '20s'"));
  ASSERT_TRUE(x->execute("BEGIN"));
  ASSERT_TRUE(x->execute("UPDATE connectors SET total_amount = total_amount + 1 WHERE connector_id = 1"));

  log::Capture capture;
  boost::asio::io_context io;
  auto work = [](Connection& c) -> std::expected<void, DbError> {
    if (auto r = c.execute("UPDATE connectors SET total_amount = total_amount + 10 WHERE connector_id = 2"); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = c.execute("UPDATE connectors SET total_amount = total_amount + 10 WHERE connector_id = 1"); !r) {
      return std::unexpected(r.error());
    }
    return {};
  };
  auto written = radu::test::park(io, s.b.write(work));
  // B waits for X's lock on connector 1 (it then holds connector 2).
  ASSERT_TRUE(radu::test::poll_until([&] {
    return s.value("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = "
                   "current_database()") == "1";
  }));
  // Blocks on B's lock until the server cancels B's transaction.
  ASSERT_TRUE(x->execute("UPDATE connectors SET total_amount = total_amount + 1 WHERE connector_id = 2"));
  ASSERT_TRUE(x->execute("COMMIT"));
  ASSERT_TRUE(radu::test::run_until(io, [&] { return radu::test::ready(written); }));
  auto r = written.get();
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(s.value("SELECT string_agg(total_amount::text, '|' ORDER BY connector_id) FROM connectors"), "11|11");
  bool retried = false;
  for (const auto& m : capture.messages()) retried = retried || m.find("lost a race with another database session") != std::string::npos;
  EXPECT_TRUE(retried);
}

}  // namespace
}  // namespace radu::db
