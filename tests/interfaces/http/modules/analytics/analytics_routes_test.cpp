// The analytics routes over the real server, with the reports' clock set by the test
// (now: Friday 2025-03-07T12:00:00Z).
#include <gtest/gtest.h>

#include <map>

#include "../resource_fixture.hpp"
#include "interfaces/http/modules/analytics/handlers.hpp"

namespace radu::http::testing {
namespace {

using http_verb::verb;
namespace an = modules::analytics;

// Registers the routes with a state built on the fixture's clock, so that "today", "this month"
// and each window are counted from the fixed now and the expected texts hold on whatever day the
// tests run.
void analytics_routes(RouteTable& table, const ModuleContext& context) {
  an::add_routes(table, context, an::analytics_state(context, resource_clock()));
}

// SetUp starts the server with these routes over an empty database. A test that needs rows calls
// seed() itself before its first request, and the expected figures below are all sums over those
// rows.
class AnalyticsRoutes : public ResourceFixture {
 protected:
  void SetUp() override { start_resources({&analytics_routes}); }

  // A null heartbeat is stored as SQL NULL, for a station that has never sent one. The uptime
  // report then leaves out both heartbeat members, as it does for CP-B.
  void station(const std::string& id, const std::string& status, const char* heartbeat) {
    sql("INSERT INTO charge_points (id, vendor, model, status, last_heartbeat, registered_at) "
        "VALUES (?, 'Vendor', 'Model', ?, ?, '2025-01-01T00:00:00+00:00')",
        {db::Value(id), db::Value(status), heartbeat ? db::Value(heartbeat) : db::Value()});
  }
  // Times are stored as the text given here. An empty optional stands for a session that has no
  // such value yet: no stop, no energy, no cost.
  void tx(int id, const std::string& cp, const std::string& status, const std::string& started,
          std::optional<std::string> stopped, std::optional<int> energy, std::optional<int> cost,
          std::optional<std::string> currency) {
    sql("INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, stopped_at, "
        "status, energy_consumed, total_cost, currency) VALUES (?, ?, 1, 'TAG', 0, ?, ?, ?, ?, ?, ?)",
        {db::Value(id), db::Value(cp), db::Value(started), db::Value(stopped), db::Value(status), db::Value(energy),
         db::Value(cost), db::Value(currency)});
  }
  // Stations go in out of id order, and two ids differ only by case, so a report that sorts has
  // something to sort. Changing a row changes the sums in several tests.
  void seed() {
    station("CP-B", "Online", nullptr);
    station("CP-A", "Offline", "2025-03-07T11:59:58.500+00:00");
    station("cp-a", "Unknown", "2025-03-07T12:00:01.500+00:00");
    const std::string Completed = "Completed";
    // Sessions 1 and 2 lie on either side of midnight: one stops in the last second of 6 March,
    // the other at 00:00:00 on 7 March, which already counts as today.
    tx(1, "CP-A", Completed, "2025-03-06T08:10:00+00:00", "2025-03-06T23:59:59+00:00", 2000, 200, "UZS");
    tx(2, "CP-A", Completed, "2025-03-06T23:30:00+00:00", "2025-03-07T00:00:00+00:00", 1000, 100, "EUR");
    tx(3, "CP-B", Completed, "2025-02-28T08:00:00+00:00", "2025-02-28T09:00:00+00:00", 700, 999, "UZS");
    // Completed today but without energy, cost or currency: it raises the transaction counts and
    // adds nothing to the sums.
    tx(4, "CP-B", Completed, "2025-03-06T17:00:00+00:00", "2025-03-07T11:00:00+00:00", std::nullopt, std::nullopt,
       std::nullopt);
    // 30 December 2024 is a Monday and belongs to ISO week 2025-W01, so the weekly and monthly
    // buckets place it in different years.
    tx(5, "cp-a", Completed, "2024-12-30T09:00:00+00:00", "2024-12-30T10:00:00+00:00", 500, 50, "UZS");
    // The active and the failed session carry large amounts, so a sum that should take completed
    // sessions alone is visibly off if it includes either.
    tx(6, "CP-A", "Active", "2025-03-06T17:30:00+00:00", std::nullopt, 4000, std::nullopt, std::nullopt);
    tx(7, "CP-A", "Failed", "2024-06-01T17:45:00+00:00", "2025-03-07T10:00:00+00:00", 9000, 900, "USD");
    connect("CP-A");
    // A session whose station has no row in charge_points: the summary counts it as online, the
    // uptime list does not show it.
    connect("GHOST");
  }
  // Puts a session straight into the registry, with no socket behind it; this is enough for the
  // reports to see the station as connected.
  void connect(const std::string& id) {
    auto [sender, receiver] = application::charging::session::make_outbound_queue(1 << 20);
    registry()->register_session(id, std::move(sender), domain::OcppVersion::V201);
    receivers_.push_back(std::move(receiver));
  }
  // Keeps the receiving end of each queue alive after connect() returns, while the registry holds
  // the sender.
  std::vector<application::charging::session::OutboundReceiver> receivers_;
};

TEST_F(AnalyticsRoutes, EmptyDatabase) {
  EXPECT_EQ(get_as_admin("/api/v1/analytics/summary").body,
            R"({"success":true,"data":{"total_stations":0,"stations_online":0,"stations_offline":0,)"
            R"("active_transactions":0,"transactions_today":0,"revenue_today":[],"revenue_month":[],)"
            R"("energy_today_wh":0,"energy_month_wh":0}})");
  EXPECT_EQ(get_as_admin("/api/v1/analytics/revenue").body,
            R"({"success":true,"data":{"granularity":"day","buckets":[],"total_revenue":[]}})");
  // Buckets are chosen by "period", not "granularity", so this request still answers in days.
  EXPECT_EQ(get_as_admin("/api/v1/analytics/energy?days=7&granularity=week").body,
            R"({"success":true,"data":{"granularity":"day","buckets":[],"total_energy_wh":0}})");
  EXPECT_EQ(get_as_admin("/api/v1/analytics/station-uptime").body, R"({"success":true,"data":{"stations":[]}})");
  // With no sessions all 24 hours tie at zero, and the tie rule makes 23 the busiest.
  const auto peak = get_as_admin("/api/v1/analytics/peak-hours").body;
  EXPECT_TRUE(peak.ends_with(R"({"hour":23,"transaction_count":0,"energy_wh":0}],"busiest_hour":23}})")) << peak;
}

// Two stations are online because two sessions are open, CP-A and GHOST; only CP-B has the status
// Online. Sessions count by their stop: 2 and 4 ended today, 1 adds its 2000 Wh to the month
// alone, giving 3000. The failed session 7 also stopped today and is left out.
TEST_F(AnalyticsRoutes, SummaryCountsTodayAndThisMonthInUtc) {
  seed();
  EXPECT_EQ(get_as_admin("/api/v1/analytics/summary?period=month").body,
            R"({"success":true,"data":{"total_stations":3,"stations_online":2,"stations_offline":1,)"
            R"("active_transactions":1,"transactions_today":2,"revenue_today":[{"currency":"EUR","amount":100}],)"
            R"("revenue_month":[{"currency":"EUR","amount":100},{"currency":"UZS","amount":200}],)"
            R"("energy_today_wh":1000,"energy_month_wh":3000}})");
}

// Buckets go by the stop time and take completed sessions only. Week 2025-W10 counts sessions 1, 2
// and 4, though 4 brings no revenue, and the UZS total is 50 + 999 + 200 = 1249. Without a days
// parameter revenue reaches back to December, while energy leaves that session out: 700 + 2000 +
// 1000 = 3700. "Week" with a capital is echoed as sent but gives daily buckets.
TEST_F(AnalyticsRoutes, RevenueAndEnergyBuckets) {
  seed();
  struct Case {
    std::string path, body;
  };
  const std::vector<Case> cases = {
      {"/api/v1/analytics/revenue?period=week",
       R"({"granularity":"week","buckets":[{"period":"2025-W01","revenue":[{"currency":"UZS","amount":50}],)"
       R"("transaction_count":1},{"period":"2025-W09","revenue":[{"currency":"UZS","amount":999}],)"
       R"("transaction_count":1},{"period":"2025-W10","revenue":[{"currency":"EUR","amount":100},)"
       R"({"currency":"UZS","amount":200}],"transaction_count":3}],)"
       R"("total_revenue":[{"currency":"EUR","amount":100},{"currency":"UZS","amount":1249}]})"},
      {"/api/v1/analytics/revenue?period=month",
       R"({"granularity":"month","buckets":[{"period":"2024-12","revenue":[{"currency":"UZS","amount":50}],)"
       R"("transaction_count":1},{"period":"2025-02","revenue":[{"currency":"UZS","amount":999}],)"
       R"("transaction_count":1},{"period":"2025-03","revenue":[{"currency":"EUR","amount":100},)"
       R"({"currency":"UZS","amount":200}],"transaction_count":3}],)"
       R"("total_revenue":[{"currency":"EUR","amount":100},{"currency":"UZS","amount":1249}]})"},
      {"/api/v1/analytics/energy",
       R"({"granularity":"day","buckets":[{"period":"2025-02-28","energy_wh":700,"transaction_count":1},)"
       R"({"period":"2025-03-06","energy_wh":2000,"transaction_count":1},)"
       R"({"period":"2025-03-07","energy_wh":1000,"transaction_count":2}],"total_energy_wh":3700})"},
      {"/api/v1/analytics/energy?period=Week",
       R"({"granularity":"Week","buckets":[{"period":"2025-02-28","energy_wh":700,"transaction_count":1},)"
       R"({"period":"2025-03-06","energy_wh":2000,"transaction_count":1},)"
       R"({"period":"2025-03-07","energy_wh":1000,"transaction_count":2}],"total_energy_wh":3700})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_as_admin(c.path).body, R"({"success":true,"data":)" + c.body + "}") << c.path;
  }
  // A repeated parameter is refused before the report runs, with a plain text body instead of the
  // JSON envelope.
  auto twice = get_as_admin("/api/v1/analytics/revenue?period=day&period=week");
  EXPECT_EQ(twice.status, 400u);
  EXPECT_TRUE(twice.body.starts_with("Failed to deserialize query string")) << twice.body;
}

// Hours go by the start time, whatever the session's status. Hour 8 takes sessions 1 and 3, 2000 +
// 700 = 2700; hour 17 takes 4, which has no energy, and the active 6. Both count two, so 17 wins.
// The widest window adds session 5 at hour 9 and the failed 7 at hour 17, 4000 + 9000 = 13000.
TEST_F(AnalyticsRoutes, PeakHoursTieGoesToTheLaterHour) {
  seed();
  // Writes out all 24 hours from a map of the busy ones; an hour missing from the map becomes a
  // zero entry, as the route reports it.
  auto expected = [](std::map<int, std::pair<int, int>> hours, int busiest) {
    std::string s = R"({"success":true,"data":{"hours":[)";
    for (int h = 0; h < 24; ++h) {
      const auto [count, energy] = hours.count(h) ? hours[h] : std::pair<int, int>{0, 0};
      if (h) s += ",";
      s += R"({"hour":)" + std::to_string(h) + R"(,"transaction_count":)" + std::to_string(count) + R"(,"energy_wh":)" +
           std::to_string(energy) + "}";
    }
    return s + R"(],"busiest_hour":)" + std::to_string(busiest) + "}}";
  };
  // Hours 8 and 17 have two starts each (the active one counts); 23 has the session that
  // ran past midnight.
  EXPECT_EQ(get_as_admin("/api/v1/analytics/peak-hours").body,
            expected({{8, {2, 2700}}, {17, {2, 4000}}, {23, {1, 1000}}}, 17));
  // For this data the default window gives the same answer as 30 days: the December session stays
  // outside both.
  EXPECT_EQ(get_as_admin("/api/v1/analytics/peak-hours?days=30").body,
            get_as_admin("/api/v1/analytics/peak-hours").body);
  // A window of zero days begins at now, after every seeded start, so it is empty rather than an
  // error.
  EXPECT_EQ(get_as_admin("/api/v1/analytics/peak-hours?days=0").body, expected({}, 23));
  // A window reaching back past the year 1 takes every stored start.
  EXPECT_EQ(get_as_admin("/api/v1/analytics/peak-hours?days=4294967295").body,
            expected({{8, {2, 2700}}, {9, {1, 500}}, {17, {3, 13000}}, {23, {1, 1000}}}, 17));
  for (const char* bad : {"?days=-1", "?days=abc", "?days=1&days=2"}) {
    EXPECT_EQ(get_as_admin(std::string("/api/v1/analytics/peak-hours") + bad).status, 400u) << bad;
  }
}

// Ids sort by byte value, so "cp-a" follows "CP-B". Seconds are cut toward zero: 1.5 s ago gives
// 1, and a heartbeat 1.5 s ahead of the clock gives -1. Status comes from the row and is_connected
// from the registry, so CP-A is Offline and connected at once. The December session of cp-a is
// counted in spite of days=7.
TEST_F(AnalyticsRoutes, StationUptimeInIdOrder) {
  seed();
  EXPECT_EQ(get_as_admin("/api/v1/analytics/station-uptime?days=7").body,
            R"({"success":true,"data":{"stations":[)"
            R"({"charge_point_id":"CP-A","vendor":"Vendor","model":"Model","status":"Offline","is_connected":true,)"
            R"("last_heartbeat":"2025-03-07T11:59:58.500+00:00","seconds_since_heartbeat":1,)"
            R"("total_transactions":2,"total_energy_wh":3000},)"
            R"({"charge_point_id":"CP-B","vendor":"Vendor","model":"Model","status":"Online","is_connected":false,)"
            R"("total_transactions":2,"total_energy_wh":700},)"
            R"({"charge_point_id":"cp-a","vendor":"Vendor","model":"Model","status":"Unknown","is_connected":false,)"
            R"("last_heartbeat":"2025-03-07T12:00:01.500+00:00","seconds_since_heartbeat":-1,)"
            R"("total_transactions":1,"total_energy_wh":500}]}})");
}

TEST_F(AnalyticsRoutes, ReadFailuresAnswer503) {
  seed();
  // Dropped after seed(), which still inserts into it. Each of the five reports reads this table,
  // so each must fail; the status is 503 even though the message is worded as a validation error.
  sql("DROP TABLE transactions");
  for (const char* path : {"/api/v1/analytics/summary", "/api/v1/analytics/revenue", "/api/v1/analytics/energy",
                           "/api/v1/analytics/peak-hours", "/api/v1/analytics/station-uptime"}) {
    auto r = get_as_admin(path);
    EXPECT_EQ(r.status, 503u) << path;
    EXPECT_TRUE(r.body.starts_with(R"({"success":false,"data":null,"error":"Validation: Database error: )"))
        << path << ": " << r.body;
  }
}

}  // namespace
}  // namespace radu::http::testing
