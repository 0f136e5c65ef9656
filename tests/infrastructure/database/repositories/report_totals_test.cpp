// The report totals kept by the transactions table's triggers, against the rows they
// summarise: after every kind of write (start, stop, bill, restated stop with a new
// bill, meter values, a charge point's cascading delete), after the back-fill of an
// existing database, and the report reads that combine the rows of a window's first
// day or hour with the totals of the later ones.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "infrastructure/database/repositories/analytics_queries.hpp"
#include "infrastructure/database/repositories/fixture.hpp"
#include "shared/time/format.hpp"

namespace radu::db::testing {
namespace {

using domain::Transaction;
using domain::TransactionStatus;
using std::chrono::seconds;

// Each totals table (rows that count something) beside the same figures aggregated
// from the transactions rows, as "key|count|…" lines in key order.
struct Dump {
  // Counters that are all zero are filtered out in the keyed tables, because GROUP BY yields no
  // line for a key without rows.
  std::string sql_totals;
  std::string sql_rows;
};
// The tables differ in which rows they count. Day totals need a completed row with a stop time,
// station totals need just the completed status, day revenue also needs a cost and files an empty
// currency under UZS, and the row count and hour totals take every status. A change to a trigger's
// condition needs the same change in the query beside it.
const Dump kDumps[] = {
    {"SELECT 'all|' || total FROM transaction_row_count", "SELECT 'all|' || COUNT(*) FROM transactions"},
    {"SELECT day || '|' || completed || '|' || revenue || '|' || energy_wh FROM completed_day_totals "
     "WHERE completed <> 0 OR revenue <> 0 OR energy_wh <> 0 ORDER BY day",
     "SELECT substr(stopped_at, 1, 10) || '|' || COUNT(*) || '|' || "
     "COALESCE(SUM(total_cost), 0) || '|' || COALESCE(SUM(energy_consumed), 0) FROM transactions "
     "WHERE status = 'Completed' AND stopped_at IS NOT NULL GROUP BY substr(stopped_at, 1, 10) "
     "ORDER BY 1"},
    {"SELECT charge_point_id || '|' || completed || '|' || energy_wh FROM completed_station_totals "
     "WHERE completed <> 0 OR energy_wh <> 0 ORDER BY charge_point_id",
     "SELECT charge_point_id || '|' || COUNT(*) || '|' || COALESCE(SUM(energy_consumed), 0) FROM transactions "
     "WHERE status = 'Completed' GROUP BY charge_point_id ORDER BY charge_point_id"},
    {"SELECT day || '|' || currency || '|' || completed || '|' || revenue FROM completed_day_revenue "
     "WHERE completed <> 0 OR revenue <> 0 ORDER BY day, currency",
     "SELECT substr(stopped_at, 1, instr(stopped_at, 'T') - 1) || '|' || COALESCE(currency, 'UZS') || '|' || "
     "COUNT(*) || '|' || SUM(total_cost) FROM transactions WHERE status = 'Completed' AND stopped_at IS NOT NULL "
     "AND total_cost IS NOT NULL GROUP BY substr(stopped_at, 1, instr(stopped_at, 'T') - 1), "
     "COALESCE(currency, 'UZS') ORDER BY 1"},
    {"SELECT hour || '|' || started || '|' || energy_wh FROM started_hour_totals "
     "WHERE started <> 0 OR energy_wh <> 0 ORDER BY hour",
     "SELECT substr(started_at, 1, 13) || '|' || COUNT(*) || '|' || "
     "COALESCE(SUM(energy_consumed), 0) FROM transactions GROUP BY substr(started_at, 1, 13) "
     "ORDER BY 1"},
};

// Gives the tests two charge points with one connector each, and short helpers that write through
// the real repositories, so the triggers fire as they would for ordinary calls.
class ReportTotals : public RepoTest {
 protected:
  // The base set-up has to run first, since the inserts and repos_ below depend on it.
  void SetUp() override {
    RepoTest::SetUp();
    for (const char* cp : {"CP1", "CP2"}) {
      add_charge_point(cp);
      exec(std::string("INSERT INTO connectors (charge_point_id, connector_id, status, updated_at) VALUES ('") + cp +
           "', 1, 'Available', '2024-03-01T10:00:00+00:00')");
    }
    tx_ = repos_->transactions();
  }
  // Every totals table equals the aggregate of the rows.
  void expect_consistent(const std::string& step) {
    // The step name and the totals query are printed on a mismatch, which tells both the write and
    // the table that went wrong.
    for (const auto& d : kDumps) EXPECT_EQ(column(d.sql_totals), column(d.sql_rows)) << step << ": " << d.sql_totals;
  }
  // Saves a transaction with a start meter of 1000, so energy in the tests is the stop meter minus
  // 1000. The start time is overwritten after creation to let the caller choose the hour it is
  // counted in. The check is an EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  Transaction start(std::int32_t id, const std::string& cp, time::UtcDateTime at) {
    Transaction t = Transaction::create(id, cp, 1, "TAG", 1000, *clock_);
    t.started_at = at;
    auto r = await(tx_->save(t));
    EXPECT_TRUE(r) << r.error().to_string();
    return t;
  }
  // An ASSERT here leaves just this helper, not the calling test, so the test carries on after a
  // failed stop.
  void stop(std::int32_t id, const std::string& cp, std::int32_t meter, time::UtcDateTime at,
            std::string reason = "Local") {
    auto r = await(tx_->stop(cp, id, meter, at, reason));
    ASSERT_TRUE(r) << r.error().to_string();
  }
  // Bills energy alone, so the energy cost equals the total. The same energy and cost are also
  // passed as the amounts to add to connector 1, and callers give the energy that follows from the
  // meters.
  void bill(std::int32_t id, const std::string& cp, std::int32_t energy, std::int32_t cost) {
    BillingRecord b;
    b.transaction_id = id;
    b.currency = "UZS";
    b.energy_wh = energy;
    b.energy_cost = cost;
    b.total_cost = cost;
    b.status = domain::BillingStatus::Calculated;
    auto r = await(repos_->billing()->update_billing_with_totals(cp, 1, b, energy, cost));
    ASSERT_TRUE(r) << r.error().to_string();
  }
  std::shared_ptr<TransactionRepository> tx_;
};

// Takes four transactions through their whole life and compares all the totals with the rows after
// each step. The order matters: a bill needs its stop, a restatement needs a provisional stop, and
// the delete comes last because it removes the rows of CP1.
TEST_F(ReportTotals, FollowEveryWriteOfTheRows) {
  const auto day1 = time::UtcDateTime::from_unix(1'709'251'200);  // 2024-03-01T00:00:00Z
  start(1, "CP1", day1 + seconds(3600 * 23 + 1800));              // 23:30, stopped the next day
  start(2, "CP1", day1 + seconds(3600 * 8));
  // Starts at 08:00:59, in the same hour as transaction 2 but at another charge point, so one hour
  // total has to add up both.
  start(3, "CP2", day1 + seconds(3600 * 8 + 59));
  start(4, "CP2", day1 + seconds(3600 * 9));
  expect_consistent("started");

  // Stops at 00:10 on 2 March with 4000 - 1000 = 3000 Wh. The row counts under hour 23 of 1 March
  // for its start and under 2 March for its completion.
  stop(1, "CP1", 4000, day1 + seconds(86'400 + 600));
  stop(2, "CP1", 1500, day1 + seconds(3600 * 9));
  // The energy is 900 - 1000 = -100 Wh, which the sums must take in as it is.
  stop(3, "CP2", 900, day1 + seconds(3600 * 10));  // negative energy, never billed
  expect_consistent("stopped");

  bill(1, "CP1", 3000, 450);
  bill(2, "CP1", 500, 75);
  // A failed bill changes the row without completing or stopping it again, so the totals must not
  // count it a second time.
  auto failed = await(repos_->billing()->mark_billing_failed("CP2", 3));
  ASSERT_TRUE(failed);
  expect_consistent("billed");
  // Transaction 1 is the one stop on that day. A fixed figure also catches an error that the
  // totals and the aggregate would share.
  EXPECT_EQ(value("SELECT revenue FROM completed_day_totals WHERE day = '2024-03-02'"), "450");

  // Live meter data touches no total; a second stop of a stopped row changes nothing.
  ASSERT_TRUE(await(tx_->update_meter_data("CP2", 4, 2500, 7.5, 40)));
  stop(2, "CP1", 9999, day1 + seconds(3600 * 12));
  expect_consistent("meter values");

  // A provisional stop restated with a new bill moves the row to another day and hour of
  // stop, with new amounts; then one without a bill (amounts emptied).
  stop(4, "CP2", 2500, day1 + seconds(3600 * 10), "RemoteStop");
  bill(4, "CP2", 1500, 225);
  BillingRecord again;
  again.transaction_id = 4;
  again.currency = "UZS";
  again.energy_wh = 4000;
  again.energy_cost = 600;
  again.total_cost = 600;
  again.status = domain::BillingStatus::Calculated;
  // The new figures are 5000 - 1000 = 4000 Wh and a cost of 600, stopped at midnight on 3 March.
  // The triggers must take 1500 Wh and 225 off 1 March as well as add the new amounts to 3 March.
  auto restated = await(tx_->restate_stop("CP2", 4, 5000, day1 + seconds(2 * 86'400), "Remote", "RemoteStop", again));
  // The first condition says the call succeeded, the second that it found a provisional stop and
  // returned the restated row.
  ASSERT_TRUE(restated && *restated);
  expect_consistent("restated");
  EXPECT_EQ(value("SELECT completed || '|' || revenue FROM completed_day_totals WHERE day = '2024-03-03'"), "1|600");

  // Transaction 1 was stopped with reason Local, which restate_stop would not accept as
  // provisional, so the reason is changed directly.
  exec("UPDATE transactions SET stop_reason = 'RemoteStop' WHERE id = 1");
  // With no bill the cost becomes NULL. The row stays completed on 2 March with 4200 - 1000 = 3200
  // Wh, but its 450 must leave that day's revenue and its revenue row for the currency.
  auto unpriced =
      await(tx_->restate_stop("CP1", 1, 4200, day1 + seconds(86'400 + 700), "Local", "RemoteStop", std::nullopt));
  ASSERT_TRUE(unpriced && *unpriced);
  expect_consistent("restated without a bill");

  // The cascade of a charge point's delete removes its rows and their share.
  ASSERT_TRUE(await(repos_->charge_points()->remove("CP1")));
  expect_consistent("charge point deleted");
  // Transactions 1 and 2 belonged to CP1, so 3 and 4 are left.
  EXPECT_EQ(value("SELECT total FROM transaction_row_count"), "2");
}

// Builds a database at an earlier schema, fills it, then applies the remaining migrations. The
// totals must come out right although the rows were there first and no later write touches them.
TEST_F(ReportTotals, BackFillOfAnExistingDatabase) {
  TempDir dir;
  auto c = Connection::open(dir.file("old.db"), OpenMode::ReadWriteCreate);
  ASSERT_TRUE(c);
  const auto list = Migrator::migrations();
  // Stopping at migration 18 lets the rows go in before the later migrations run.
  ASSERT_TRUE(Migrator::up_on(*c, list, 18));
  ASSERT_TRUE(
      c->execute("INSERT INTO charge_points (id, vendor, model, status, registered_at) VALUES "
                 "('A', 'V', 'M', 'Online', '2024-03-01T10:00:00+00:00'), "
                 "('B', 'V', 'M', 'Online', '2024-03-01T10:00:00+00:00')"));
  // Each row tests one condition of the back-fill. The first counts everywhere; the second has no
  // energy or cost, a fractional start second and a stop at midnight, so it belongs to 2 March;
  // the third is completed without a stop time and counts for its station but no day; the active
  // and failed rows count just in the row and hour totals.
  ASSERT_TRUE(c->execute(
      "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, started_at, stopped_at, status, "
      "energy_consumed, total_cost) VALUES "
      "('A', 1, 'T', 0, '2024-03-01T08:00:00+00:00', '2024-03-01T09:00:00+00:00', 'Completed', 100, 15), "
      "('A', 1, 'T', 0, '2024-03-01T08:30:00.5+00:00', '2024-03-02T00:00:00+00:00', 'Completed', NULL, NULL), "
      "('B', 1, 'T', 0, '2024-03-01T23:00:00+00:00', NULL, 'Completed', 7, 1), "
      "('B', 1, 'T', 0, '2024-03-01T23:10:00+00:00', NULL, 'Active', NULL, NULL), "
      "('B', 1, 'T', 0, '2024-03-02T01:00:00+00:00', '2024-03-02T02:00:00+00:00', 'Failed', 5, 5)"));
  ASSERT_TRUE(Migrator::up_on(*c, list));
  // This database is separate from the fixture's, so the queries run through its own connection.
  auto lines = [&](const std::string& sql) {
    std::vector<std::string> out;
    EXPECT_TRUE(c->query(sql, {}, [&](const Row& row) -> std::expected<void, DbError> {
      out.push_back(row.text(0));
      return {};
    }));
    return out;
  };
  for (const auto& d : kDumps) EXPECT_EQ(lines(d.sql_totals), lines(d.sql_rows)) << d.sql_totals;
  // Five rows give two day entries: the third has no stop time, and the last two are not
  // completed.
  EXPECT_EQ(lines("SELECT day || '|' || completed FROM completed_day_totals ORDER BY day"),
            (std::vector<std::string>{"2024-03-01|1", "2024-03-02|1"}));
}

// The reads that take a window's first day or hour from the rows and the rest from the
// totals give what one aggregation over the rows gives, wherever the window starts.
TEST_F(ReportTotals, WindowReadsMatchTheRowsAtAnyStart) {
  // The stored rows start within six days of this instant, which makes the windows below easy to
  // place.
  const auto base = time::UtcDateTime::from_unix(1'709'251'200);  // 2024-03-01T00:00:00Z
  // The fixed seed gives the same rows on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (std::int32_t id = 1; id <= 400; ++id) {
    const auto started = base + seconds(static_cast<std::int64_t>(rng() % (6 * 86'400)));
    // A session lasts up to about five and a half hours, so some stop on the day after they
    // started.
    const auto stopped = started + seconds(static_cast<std::int64_t>(rng() % 20'000));
    // The test for 7 comes first, so id 77 is Active and not Failed. In all there are 57 active,
    // 31 failed and 312 completed rows.
    const char* status = id % 7 == 0 ? "Active" : id % 11 == 0 ? "Failed" : "Completed";
    // A completed row without a cost still counts as a session, but belongs to no currency's
    // revenue.
    const std::string cost = id % 13 == 0 ? "NULL" : std::to_string(rng() % 900);
    exec(
        "INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, stopped_at, "
        "status, energy_consumed, total_cost, currency) VALUES (" +
        std::to_string(id) + ", 'CP" + std::to_string(1 + id % 2) + "', 1, 'T', 0, '" + time::format_db(started) +
        "', " + (status[0] == 'A' ? std::string("NULL") : "'" + time::format_db(stopped) + "'") + ", '" + status +
        "', " + std::to_string(rng() % 5000) + ", " + cost + ", " + (id % 3 == 0 ? "'USD'" : "'UZS'") + ")");
  }
  expect_consistent("seeded");
  AnalyticsQueries queries(*db_);
  // The edges matter because the first day or hour may be partial. Stops fall on whole seconds, so
  // a start one nanosecond before midnight must select the same rows as midnight itself, and a
  // start after the last row must give empty lists instead of errors.
  const std::vector<time::UtcDateTime> starts = {
      base,
      base + seconds(86'400 * 2),                                // midnight
      base + seconds(86'400 * 2) - std::chrono::nanoseconds(1),  // just before it
      base + seconds(86'400 * 3 + 3600 * 5 + 1234),              // inside a day and an hour
      base + seconds(86'400 * 4 + 3600 * 7),                     // a full hour
      base - seconds(86'400 * 400),                              // before every row
      base + seconds(86'400 * 30),                               // after every row
  };
  for (const auto& since : starts) {
    // The expected queries compare times as text, so the bound is written in the same format as
    // the stored columns.
    const std::string at = time::format_db(since);
    std::vector<std::string> expected_days = column(
        "SELECT substr(stopped_at, 1, 10) || '|' || COUNT(*) || '|' || "
        "COALESCE(SUM(total_cost), 0) || '|' || COALESCE(SUM(energy_consumed), 0) FROM transactions WHERE status = "
        "'Completed' AND stopped_at >= '" +
        at + "' GROUP BY substr(stopped_at, 1, 10) ORDER BY 1");
    auto days = await(queries.completed_by_day(since));
    ASSERT_TRUE(days) << days.error().to_string();
    std::vector<std::string> got_days;
    // Adds up the days as they are read, to be compared with the window summary further down.
    CompletedTotals sum;
    for (const auto& d : days->days) {
      got_days.push_back(d.date + "|" + std::to_string(d.totals.count) + "|" + std::to_string(d.totals.revenue) + "|" +
                         std::to_string(d.totals.energy_wh));
      sum.count += d.totals.count;
      sum.revenue += d.totals.revenue;
      sum.energy_wh += d.totals.energy_wh;
    }
    EXPECT_EQ(got_days, expected_days) << at;
    // The revenue per day and currency, and per currency over the window.
    const std::string billed_since =
        "FROM transactions WHERE status = 'Completed' AND total_cost IS NOT NULL AND stopped_at >= '" + at + "' ";
    // The currency is used without a default here, since every seeded row has one.
    const std::vector<std::string> expected_revenue =
        column("SELECT substr(stopped_at, 1, instr(stopped_at, 'T') - 1) || '|' || currency || '|' || "
               "SUM(total_cost) || '|' || COUNT(*) " + billed_since +
               "GROUP BY substr(stopped_at, 1, instr(stopped_at, 'T') - 1), currency ORDER BY 1");
    std::vector<std::string> got_revenue;
    for (const auto& r : days->revenue) {
      got_revenue.push_back(r.date + "|" + r.currency + "|" + std::to_string(r.amount) + "|" +
                            std::to_string(r.count));
    }
    EXPECT_EQ(got_revenue, expected_revenue) << at;
    const std::vector<std::string> expected_by_currency =
        column("SELECT currency || '|' || SUM(total_cost) " + billed_since + "GROUP BY currency ORDER BY currency");

    // Passing one start for both today and the month means the two halves of the summary cover the
    // same window, so they must be equal.
    auto summary = await(queries.summary(since, since));
    ASSERT_TRUE(summary) << summary.error().to_string();
    EXPECT_EQ(summary->today.count, sum.count) << at;
    EXPECT_EQ(summary->today.energy_wh, sum.energy_wh) << at;
    EXPECT_EQ(summary->month, summary->today) << at;
    std::vector<std::string> got_by_currency;
    for (const auto& a : summary->today_revenue) got_by_currency.push_back(a.currency + "|" + std::to_string(a.amount));
    EXPECT_EQ(got_by_currency, expected_by_currency) << at;
    EXPECT_EQ(summary->month_revenue, summary->today_revenue) << at;

    // Groups by hour of the day, so 08:00 on different dates falls into one line, whatever the
    // status. The cast turns 08 into 8 to match the number printed from the loop below.
    std::vector<std::string> expected_hours = column(
        "SELECT CAST(substr(started_at, 12, 2) AS INTEGER) || '|' || COUNT(*) || '|' || "
        "COALESCE(SUM(energy_consumed), 0) FROM transactions WHERE started_at >= '" +
        at + "' GROUP BY CAST(substr(started_at, 12, 2) AS INTEGER)");
    auto hours = await(queries.started_by_hour(since));
    ASSERT_TRUE(hours) << hours.error().to_string();
    std::vector<std::string> got_hours;
    for (int h = 0; h < 24; ++h) {
      const auto& t = (*hours)[static_cast<std::size_t>(h)];
      // The result has a slot for all 24 hours, while the SQL gives no line for an hour without
      // starts, so empty slots are skipped.
      if (t.count > 0)
        got_hours.push_back(std::to_string(h) + "|" + std::to_string(t.count) + "|" + std::to_string(t.energy_wh));
    }
    // The query sets no order, and plain text order would put 10 before 9. stoi reads up to the
    // bar, so the lines sort by hour.
    std::sort(expected_hours.begin(), expected_hours.end(),
              [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    EXPECT_EQ(got_hours, expected_hours) << at;
  }
  auto all_hours = await(queries.started_by_hour(std::nullopt));
  ASSERT_TRUE(all_hours);
  std::uint64_t n = 0;
  for (const auto& h : *all_hours) n += h.count;
  // Without a start time nothing is cut off, and each row has exactly one start hour, so the
  // counts add up to all 400 rows.
  EXPECT_EQ(n, 400u);
}

}  // namespace
}  // namespace radu::db::testing
