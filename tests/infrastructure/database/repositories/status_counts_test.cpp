// The per-status counts kept by the transactions table's triggers, against the rows
// they count: after every kind of write (start, stop, update of the whole row, restated
// stop, a status or charge point changed in place, a delete, a charge point's
// cascading delete), after the back-fill of a database of the previous release, and
// the lists and statistics that take their totals from them, over any stored text
// that reads as Failed.
#include <string>
#include <vector>

#include "infrastructure/database/repositories/fixture.hpp"

namespace radu::db::testing {
namespace {

using domain::Transaction;
using domain::TransactionStatus;
using std::chrono::seconds;

// Each kept table (rows that count something) beside the same figures aggregated from
// the transactions rows, as "key|count|…" lines in key order.
struct StatusDump {
  std::string sql_counts;
  std::string sql_rows;
};
const StatusDump kStatusDumps[] = {
    {"SELECT status || '|' || total FROM transaction_status_counts WHERE total <> 0 ORDER BY status",
     "SELECT status || '|' || COUNT(*) FROM transactions GROUP BY status ORDER BY status"},
    {"SELECT charge_point_id || '|' || status || '|' || total || '|' || meter_energy_wh FROM station_status_counts "
     "WHERE total <> 0 OR meter_energy_wh <> 0 ORDER BY charge_point_id, status",
     "SELECT charge_point_id || '|' || status || '|' || COUNT(*) || '|' || "
     "SUM(CASE WHEN meter_stop IS NOT NULL THEN meter_stop - meter_start ELSE 0 END) FROM transactions "
     "GROUP BY charge_point_id, status ORDER BY charge_point_id, status"},
};

// The number of previous-release migrations (those before the kept counts).
constexpr std::uint32_t kPreviousReleaseMigrations = 19;

std::vector<std::string> stored_lines(Connection& c, const std::string& sql) {
  std::vector<std::string> out;
  auto r = c.query(sql, {}, [&](const Row& row) -> std::expected<void, DbError> {
    out.push_back(row.text(0));
    return {};
  });
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().to_string());
  return out;
}

class StatusCounts : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    for (const char* cp : {"CP1", "CP2"}) {
      add_charge_point(cp);
      exec(std::string("INSERT INTO connectors (charge_point_id, connector_id, status, updated_at) VALUES ('") + cp +
           "', 1, 'Available', '2024-03-01T10:00:00+00:00')");
    }
    tx_ = repos_->transactions();
  }
  void expect_consistent(const std::string& step) {
    for (const auto& d : kStatusDumps) EXPECT_EQ(column(d.sql_counts), column(d.sql_rows)) << step << ": " << d.sql_counts;
  }
  Transaction start(std::int32_t id, const std::string& cp, std::int32_t meter = 1000) {
    Transaction t = Transaction::create(id, cp, 1, "TAG", meter, *clock_);
    t.started_at = kT0 + seconds(id);
    auto r = await(tx_->save(t));
    EXPECT_TRUE(r) << r.error().to_string();
    return t;
  }
  // Every list total and the statistics, against what the rows give.
  void expect_reads_match_rows(const std::string& step) {
    for (const char* status : {"Active", "completed", "FAILED"}) {
      const std::string where = std::string(status) == "Active"      ? "status = 'Active'"
                                : std::string(status) == "completed" ? "status = 'Completed'"
                                                                     : "status NOT IN ('Active', 'Completed')";
      auto all = await(tx_->page_all({1, 500}, {std::nullopt, std::string(status)}));
      ASSERT_TRUE(all) << step << ": " << all.error().to_string();
      EXPECT_EQ(std::to_string(all->total), value("SELECT COUNT(*) FROM transactions WHERE " + where))
          << step << " " << status;
      EXPECT_EQ(all->items.size(), all->total) << step << " " << status;
      for (const char* cp : {"CP1", "CP2"}) {
        const std::string cp_where = where + " AND charge_point_id = '" + cp + "'";
        auto one = await(tx_->page_all({1, 500}, {std::string(cp), std::string(status)}));
        ASSERT_TRUE(one) << step;
        EXPECT_EQ(std::to_string(one->total), value("SELECT COUNT(*) FROM transactions WHERE " + cp_where))
            << step << " " << cp << " " << status;
        auto history = await(tx_->page_by_charge_point(cp, {std::string(status), {}, {}, {}}, {1, 500}));
        ASSERT_TRUE(history) << step;
        EXPECT_EQ(history->total, one->total) << step << " " << cp << " " << status;
        EXPECT_EQ(history->items.size(), history->total) << step << " " << cp << " " << status;
      }
    }
    for (const char* cp : {"CP1", "CP2"}) {
      auto counts = await(tx_->counts_by_charge_point(cp));
      ASSERT_TRUE(counts) << step;
      const std::string of = std::string(" FROM transactions WHERE charge_point_id = '") + cp + "'";
      EXPECT_EQ(std::to_string(counts->total), value("SELECT COUNT(*)" + of)) << step;
      EXPECT_EQ(std::to_string(counts->active), value("SELECT COUNT(*)" + of + " AND status = 'Active'")) << step;
      EXPECT_EQ(std::to_string(counts->completed), value("SELECT COUNT(*)" + of + " AND status = 'Completed'"))
          << step;
      EXPECT_EQ(std::to_string(counts->completed_energy_wh),
                value("SELECT COALESCE(SUM(meter_stop - meter_start), 0)" + of + " AND status = 'Completed'"))
          << step;
      auto history = await(tx_->page_by_charge_point(cp, {}, {1, 500}));
      ASSERT_TRUE(history) << step;
      EXPECT_EQ(history->total, counts->total) << step;
    }
  }
  std::shared_ptr<TransactionRepository> tx_;
};

TEST_F(StatusCounts, FollowEveryWriteOfTheRows) {
  for (std::int32_t id = 1; id <= 6; ++id) start(id, id % 2 ? "CP1" : "CP2");
  expect_consistent("started");
  expect_reads_match_rows("started");

  ASSERT_TRUE(await(tx_->stop("CP1", 1, 4000, kT0 + seconds(100), "Local")));
  ASSERT_TRUE(await(tx_->stop("CP2", 2, 900, kT0 + seconds(100), "Local")));  // below its start
  // A second stop of a stopped row and live meter data change nothing.
  ASSERT_TRUE(await(tx_->stop("CP1", 1, 9999, kT0 + seconds(200), "Local")));
  ASSERT_TRUE(await(tx_->update_meter_data("CP1", 3, 2500, 7.5, 40)));
  expect_consistent("stopped");
  expect_reads_match_rows("stopped");

  // A whole-row update that fails the transaction, then one that restates its meters.
  auto t3 = await(tx_->find_by_id(3));
  ASSERT_TRUE(t3 && *t3);
  Transaction failed = **t3;
  failed.status = TransactionStatus::Failed;
  failed.meter_stop = 1200;
  ASSERT_TRUE(await(tx_->update(failed)));
  failed.meter_start = 800;
  ASSERT_TRUE(await(tx_->update(failed)));
  expect_consistent("failed");

  BillingRecord again;
  again.transaction_id = 1;
  again.currency = "UZS";
  again.energy_wh = 5000;
  again.energy_cost = 600;
  again.total_cost = 600;
  again.status = domain::BillingStatus::Calculated;
  exec("UPDATE transactions SET stop_reason = 'RemoteStop' WHERE id = 1");
  auto restated = await(tx_->restate_stop("CP1", 1, 6000, kT0 + seconds(300), "Remote", "RemoteStop", again));
  ASSERT_TRUE(restated && *restated);
  expect_consistent("restated");

  // Writes from outside the repository: texts that read as Failed, a row moved to the
  // other charge point, one deleted.
  exec("UPDATE transactions SET status = 'Broken' WHERE id = 4");
  exec("UPDATE transactions SET status = 'Faulted', meter_stop = 1700 WHERE id = 5");
  exec("UPDATE transactions SET charge_point_id = 'CP1' WHERE id = 6");
  exec("DELETE FROM transactions WHERE id = 2");
  expect_consistent("changed in place");
  expect_reads_match_rows("changed in place");

  // A charge point's delete cascades to its rows and their counts.
  ASSERT_TRUE(await(repos_->charge_points()->remove("CP1")));
  expect_consistent("charge point deleted");
  expect_reads_match_rows("charge point deleted");
  EXPECT_EQ(value("SELECT COALESCE(SUM(total), 0) FROM transaction_status_counts"), "1");
}

// A database written by the previous release (its migrations only, rows stored through
// its schema) receives the counts and the indexes; the counts start from its rows and
// the reads that use them agree with the rows.
TEST(StatusCountsMigration, BackFillOfAPreviousReleaseDatabase) {
  TempDir dir;
  auto c = Connection::open(dir.file("old.db"), OpenMode::ReadWriteCreate);
  ASSERT_TRUE(c);
  const auto list = Migrator::migrations();
  ASSERT_TRUE(Migrator::up_on(*c, list, kPreviousReleaseMigrations));
  ASSERT_EQ(Migrator::applied(*c).value().back(), "m20240101_000019_add_report_totals_to_transactions");
  ASSERT_TRUE(
      c->execute("INSERT INTO charge_points (id, vendor, model, status, registered_at) VALUES "
                 "('A', 'V', 'M', 'Online', '2024-03-01T10:00:00+00:00'), "
                 "('B', 'V', 'M', 'Online', '2024-03-01T10:00:00+00:00')"));
  ASSERT_TRUE(c->execute(
      "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, meter_stop, started_at, status, "
      "external_order_id) VALUES "
      "('A', 1, 'T', 100, 1100, '2024-03-01T08:00:00+00:00', 'Completed', 'ORD-1'), "
      "('A', 1, 'T', 0, NULL, '2024-03-01T09:00:00+00:00', 'Completed', NULL), "
      "('A', 2, 'T', 0, NULL, '2024-03-01T10:00:00+00:00', 'Active', NULL), "
      "('A', 2, 'T', 50, 40, '2024-03-02T10:00:00+00:00', 'Failed', NULL), "
      "('B', 1, 'T', 0, 700, '2024-03-02T11:00:00+00:00', 'Broken', NULL), "
      "('B', 1, 'T', 0, 300, '2024-03-02T12:00:00+00:00', 'Completed', 'ORD-2')"));
  ASSERT_TRUE(Migrator::up_on(*c, list));
  EXPECT_EQ(Migrator::applied(*c).value().size(), list.size());
  for (const auto& d : kStatusDumps) EXPECT_EQ(stored_lines(*c, d.sql_counts), stored_lines(*c, d.sql_rows)) << d.sql_counts;
  EXPECT_EQ(stored_lines(*c, "SELECT status || '|' || total FROM transaction_status_counts ORDER BY status"),
            (std::vector<std::string>{"Active|1", "Broken|1", "Completed|3", "Failed|1"}));

  auto counts = transaction_queries::counts_by_charge_point(*c, "A");
  ASSERT_TRUE(counts) << counts.error().to_string();
  EXPECT_EQ(*counts, (TransactionCounts{4, 1, 2, 1000}));
  auto failed = transaction_queries::page_all(*c, {1, 50}, {std::nullopt, std::string("failed")});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->total, 2u);
  ASSERT_EQ(failed->items.size(), 2u);
  EXPECT_EQ(failed->items[0].id, 5);
  EXPECT_EQ(failed->items[1].id, 4);
  TransactionFilter by_order;
  by_order.external_order_id = "ORD-2";
  auto order = transaction_queries::page_by_charge_point(*c, "B", by_order, {1, 50});
  ASSERT_TRUE(order);
  ASSERT_EQ(order->items.size(), 1u);
  EXPECT_EQ(order->items[0].id, 6);
  // Later writes keep them.
  ASSERT_TRUE(c->execute("UPDATE transactions SET status = 'Completed', meter_stop = 900 WHERE id = 3"));
  for (const auto& d : kStatusDumps) EXPECT_EQ(stored_lines(*c, d.sql_counts), stored_lines(*c, d.sql_rows)) << d.sql_counts;
}

// Failed is every stored text but the two other names: a few such texts are searched
// one by one, many of them as ranges; pages from either end and deep ones stay in id
// order, alone and with a charge point, as the rows give them.
TEST_F(StatusCounts, FailedOverAnyStoredTexts) {
  for (const int texts : {3, 50}) {  // 4 texts read as Failed, then 21
    exec("DELETE FROM transactions");
    std::string insert =
        "INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, status) VALUES ";
    for (std::int32_t id = 1; id <= 200; ++id) {
      const std::string status = id % 5 == 0   ? "Active"
                                 : id % 5 == 1 ? "Completed"
                                 : id % 5 == 2 ? "Failed"
                                               : "Odd" + std::to_string(id % texts);
      insert += (id == 1 ? "(" : ", (") + std::to_string(id) + ", '" + (id % 3 ? "CP1" : "CP2") +
                "', 1, 'T', 0, '2024-03-01T10:00:00+00:00', '" + status + "')";
    }
    exec(insert);
    expect_consistent("seeded");
    const std::string failed = "status NOT IN ('Active', 'Completed')";
    struct Case {
      std::optional<std::string> cp;
      std::uint32_t page, limit;
    };
    for (const Case& k : {Case{{}, 1, 7}, Case{{}, 9, 7}, Case{{}, 17, 7}, Case{{}, 3, 50}, Case{"CP2", 1, 5},
                          Case{"CP2", 4, 5}, Case{"CP1", 2, 30}}) {
      const std::string where = failed + (k.cp ? " AND charge_point_id = '" + *k.cp + "'" : std::string());
      auto p = await(tx_->page_all({k.page, k.limit}, {k.cp, std::string("Failed")}));
      ASSERT_TRUE(p) << p.error().to_string();
      std::vector<std::string> got;
      for (const auto& t : p->items) got.push_back(std::to_string(t.id));
      EXPECT_EQ(got, column("SELECT id FROM transactions WHERE " + where + " ORDER BY id DESC LIMIT " +
                            std::to_string(k.limit) + " OFFSET " + std::to_string((k.page - 1) * k.limit)))
          << texts << " texts, page " << k.page << "/" << k.limit << " " << k.cp.value_or("");
      EXPECT_EQ(std::to_string(p->total), value("SELECT COUNT(*) FROM transactions WHERE " + where)) << texts;
    }
  }
  // No stored text reads as Failed: an empty list, no row read.
  exec("DELETE FROM transactions WHERE status NOT IN ('Active', 'Completed')");
  auto none = await(tx_->page_all({1, 50}, {std::nullopt, std::string("failed")}));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->total, 0u);
  EXPECT_TRUE(none->items.empty());
}

}  // namespace
}  // namespace radu::db::testing
