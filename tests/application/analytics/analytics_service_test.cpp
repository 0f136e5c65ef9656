/*
 * Checks the analytics reports against rows written straight into a test database. The fixture
 * sets the clock to noon UTC on 2025-03-07 and hands it to both the session registry and the
 * service, so windows such as today or the last 30 days have known edges. A test inserts stations
 * and transactions as SQL, opens sessions in the registry, then awaits a report and compares it
 * whole or by field. Online state comes from the registry and not from the stored status, so the
 * two may disagree.
 */
#include "application/analytics/analytics_service.hpp"

#include "application/charging/session/outbound_queue.hpp"
#include "infrastructure/database/repositories/fixture.hpp"
#include "shared/time/format.hpp"
#include "shared/time/parse.hpp"

namespace radu::application::analytics {
namespace {

using time::UtcDateTime;

// The parse result is dereferenced unchecked, so the text must be valid RFC 3339.
UtcDateTime at(const char* text) { return *time::parse_rfc3339(text); }

TEST(BucketLabel, DaysWeeksAndMonths) {
  struct Case {
    std::string_view period, date, label;
  };
  // Weeks follow ISO 8601: Monday 2024-12-30 already belongs to 2025-W01, while Sunday 2021-01-03
  // still belongs to 2020-W53. Periods match by exact case, so "Week" and the unknown "year" fall
  // back to the day label.
  const Case cases[] = {
      {"week", "2024-12-30", "2025-W01"},  {"week", "2021-01-03", "2020-W53"},   {"week", "2025-02-14", "2025-W07"},
      {"week", "2021-01-04", "2021-W01"},  {"week", "2020-12-31", "2020-W53"},   {"month", "2024-12-30", "2024-12"},
      {"day", "2025-03-07", "2025-03-07"}, {"Week", "2025-03-07", "2025-03-07"}, {"year", "2025-03-07", "2025-03-07"},
  };
  for (const auto& c : cases) EXPECT_EQ(bucket_label(c.period, c.date), c.label) << c.period << " " << c.date;
  EXPECT_EQ(analytics_date_key("week", at("2024-12-30T23:59:59.5Z")), "2025-W01");
  EXPECT_EQ(analytics_date_key("day", at("2025-03-07T00:00:00Z")), "2025-03-07");
}

class AnalyticsTest : public db::testing::RepoTest {
 protected:
  void SetUp() override {
    // The base must run first: the lines below use its clock_ and db_.
    RepoTest::SetUp();
    clock_->set(at("2025-03-07T12:00:00Z"));
    registry_ = charging::session::SessionRegistry::create(*clock_);
    service_ = std::make_unique<AnalyticsService>(*db_, registry_, *clock_);
  }
  // Opens a session without storing a station, so an id may be connected and have no row. The
  // receiving end is kept in receivers_ to outlive this call.
  void connect(const std::string& id) {
    auto [tx, rx] = charging::session::make_outbound_queue();
    receivers_.push_back(std::move(rx));
    registry_->register_session(id, std::move(tx), domain::OcppVersion::V16);
  }
  // Renders an SQL literal without escaping, so values must contain no single quote.
  static std::string text(const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "NULL"; }
  static std::string num(std::optional<std::int64_t> v) { return v ? std::to_string(*v) : "NULL"; }
  void station(const std::string& id, const std::string& status = "Online",
               std::optional<std::string> heartbeat = std::nullopt) {
    exec("INSERT INTO charge_points (id, vendor, model, status, registered_at, last_heartbeat) VALUES ('" + id +
         "', 'Vend', 'Mod', '" + status + "', '2024-03-01T10:00:00+00:00', " + text(heartbeat) + ")");
  }
  // By default a completed transaction that started and stopped today. Tests override members with
  // designated initialisers, which must follow the declaration order, so reordering these members
  // breaks the calls.
  struct Tx {
    std::string cp = "CP1";
    std::string status = "Completed";
    std::string started = "2025-03-07T08:00:00+00:00";
    std::optional<std::string> stopped = "2025-03-07T09:00:00+00:00";
    std::optional<std::int64_t> cost = 100;
    std::optional<std::int64_t> energy = 1000;
    std::optional<std::string> currency = "UZS";
  };
  void tx(const Tx& t) {
    exec(
        "INSERT INTO transactions (id, charge_point_id, connector_id, id_tag, meter_start, started_at, stopped_at, "
        "status, total_cost, energy_consumed, currency) VALUES (" +
        std::to_string(++next_id_) + ", '" + t.cp + "', 1, 'TAG', 0, '" + t.started + "', " + text(t.stopped) + ", '" +
        t.status + "', " + num(t.cost) + ", " + num(t.energy) + ", " + text(t.currency) + ")");
  }
  // Unwraps a report. On failure it records the error and returns an empty T, so the test goes on
  // to its comparisons instead of reading a missing value.
  template <class T>
  T get(db::RepoTask<T> task) {
    auto r = await(std::move(task));
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? *r : T{};
  }

  std::shared_ptr<charging::session::SessionRegistry> registry_;
  std::vector<charging::session::OutboundReceiver> receivers_;
  std::unique_ptr<AnalyticsService> service_;
  // The last transaction id handed out; tx() increments it first, so ids start at 1.
  int next_id_ = 0;
};

TEST_F(AnalyticsTest, EmptyDatabase) {
  EXPECT_EQ(get(service_->summary()), (AnalyticsSummary{0, 0, 0, 0, 0, {}, {}, 0, 0}));
  EXPECT_EQ(get(service_->revenue(std::nullopt)), (RevenueResponse{"day", {}, {}}));
  EXPECT_EQ(get(service_->energy(std::nullopt)), (EnergyResponse{"day", {}, 0}));
  const auto peak = get(service_->peak_hours(std::nullopt));
  ASSERT_EQ(peak.hours.size(), 24u);
  for (std::uint8_t h = 0; h < 24; ++h) EXPECT_EQ(peak.hours[h], (PeakHourEntry{h, 0, 0}));
  // With every hour at zero the tie goes to the latest one, hence 23.
  EXPECT_EQ(peak.busiest_hour, 23);
  EXPECT_TRUE(get(service_->station_uptime()).stations.empty());
}

TEST_F(AnalyticsTest, SummaryCountsTodayAndThisMonthInUtc) {
  station("CP1");
  station("CP2");
  connect("CP1");
  connect("GHOST-1");
  connect("GHOST-2");  // more sessions than stored charge points
  // Midnight itself counts as today; the next row, one millisecond earlier, counts for the month
  // alone.
  tx({.stopped = "2025-03-07T00:00:00+00:00", .cost = 250, .energy = 5000, .currency = "USD"});
  tx({.stopped = "2025-03-06T23:59:59.999+00:00", .cost = 100, .energy = 1000});
  // Without cost, energy or currency it still counts as one of today's transactions, but adds no
  // revenue entry.
  tx({.stopped = "2025-03-07T10:00:00+00:00", .cost = std::nullopt, .energy = std::nullopt, .currency = std::nullopt});
  tx({.stopped = "2025-02-28T23:00:00+00:00", .cost = 7000, .energy = 70000, .currency = "EUR"});
  tx({.status = "Active", .stopped = std::nullopt, .cost = std::nullopt});
  tx({.status = "Failed", .stopped = "2025-03-07T11:00:00+00:00", .cost = 999, .energy = 999});
  // 18,517.50 UZS and 0.87 USD: each currency on its own, never added together.
  tx({.stopped = "2025-03-07T11:30:00+00:00", .cost = 1851750, .energy = 0, .currency = "UZS"});
  tx({.stopped = "2025-03-07T11:45:00+00:00", .cost = 87, .energy = 0, .currency = "USD"});
  // Online counts the three sessions, ghosts included, and offline stops at 0 instead of going to
  // 2 - 3 = -1. Today's USD is 250 + 87 = 337. The month adds yesterday's row: 1851750 + 100 =
  // 1851850 UZS and 5000 + 1000 = 6000 Wh. The Failed row and the one from February add nothing.
  EXPECT_EQ(get(service_->summary()), (AnalyticsSummary{
                                          .total_stations = 2,
                                          .stations_online = 3,
                                          .stations_offline = 0,
                                          .active_transactions = 1,
                                          .transactions_today = 4,
                                          .revenue_today = {{"USD", 337}, {"UZS", 1851750}},
                                          .revenue_month = {{"USD", 337}, {"UZS", 1851850}},
                                          .energy_today_wh = 5000,
                                          .energy_month_wh = 6000,
                                      }));
}

TEST_F(AnalyticsTest, RevenueAndEnergyBucketsPerPeriod) {
  station("CP1");
  tx({.stopped = "2025-03-07T09:00:00+00:00", .cost = 100, .energy = 1000, .currency = "UZS"});
  // A null cost leaves the sums alone but still raises the bucket's count, so 2025-03-07 shows 3
  // transactions.
  tx({.stopped = "2025-03-07T10:00:00+00:00", .cost = std::nullopt, .energy = 500, .currency = "USD"});
  tx({.stopped = "2025-03-03T00:00:00+00:00", .cost = 40, .energy = 400});  // Monday of W10
  tx({.stopped = "2025-03-02T23:59:59+00:00", .cost = 30, .energy = 300});  // Sunday of W09
  tx({.stopped = "2025-01-20T12:00:00+00:00", .cost = 20, .energy = 200});  // 46 days back
  tx({.stopped = "2024-12-30T12:00:00+00:00", .cost = 10, .energy = 100});  // 2025-W01, month 2024-12
  tx({.stopped = "2024-03-01T12:00:00+00:00", .cost = 5, .energy = 50});    // over a year back
  tx({.status = "Active", .stopped = "2025-03-07T09:30:00+00:00", .cost = 1000});
  tx({.stopped = "2025-03-07T11:00:00+00:00", .cost = 87, .energy = 10, .currency = "USD"});

  using M = std::vector<MoneyAmount>;
  // The default is day buckets over 30 days, which leaves out the row 46 days back. Days without
  // transactions get no bucket, and currencies come in code order. The UZS total is 30 + 40 + 100
  // = 170.
  EXPECT_EQ(get(service_->revenue(std::nullopt)),
            (RevenueResponse{"day",
                             {{"2025-03-02", M{{"UZS", 30}}, 1},
                              {"2025-03-03", M{{"UZS", 40}}, 1},
                              {"2025-03-07", M{{"USD", 87}, {"UZS", 100}}, 3}},
                             M{{"USD", 87}, {"UZS", 170}}}));
  // The weekly window reaches the row 67 days back but not the one 371 days back. W10 joins
  // Monday's 40 with Friday's 100 to give 140 UZS.
  EXPECT_EQ(get(service_->revenue(std::string("week"))),
            (RevenueResponse{"week",
                             {{"2025-W01", M{{"UZS", 10}}, 1},
                              {"2025-W04", M{{"UZS", 20}}, 1},
                              {"2025-W09", M{{"UZS", 30}}, 1},
                              {"2025-W10", M{{"USD", 87}, {"UZS", 140}}, 4}},
                             M{{"USD", 87}, {"UZS", 200}}}));
  // March holds 1000 + 500 + 400 + 300 + 10 = 2210 Wh from five rows; with 100 and 200 the total
  // is 2510.
  EXPECT_EQ(get(service_->energy(std::string("month"))),
            (EnergyResponse{"month", {{"2024-12", 100, 1}, {"2025-01", 200, 1}, {"2025-03", 2210, 5}}, 2510}));
  // Any other text: day buckets over 30 days, echoed as the granularity.
  const auto other = get(service_->energy(std::string("Week")));
  EXPECT_EQ(other.granularity, "Week");
  EXPECT_EQ(other.buckets.size(), 3u);
  EXPECT_EQ(other.total_energy_wh, 2210);
}

TEST_F(AnalyticsTest, PeakHoursTiesGoToTheLaterHour) {
  station("CP1");
  // Hours are taken from the start time, so the default stop at 09:00 has no effect here.
  for (int i = 0; i < 3; ++i) tx({.started = "2025-03-06T08:1" + std::to_string(i) + ":00+00:00", .energy = 100});
  for (int i = 0; i < 3; ++i) tx({.started = "2025-03-06T17:0" + std::to_string(i) + ":00+00:00", .energy = 10});
  // Unfinished transactions count too; the null energy adds 0 to hour 23.
  tx({.status = "Active", .started = "2025-03-05T23:30:00+00:00", .stopped = std::nullopt, .energy = std::nullopt});
  tx({.started = "2025-02-05T12:00:00+00:00"});      // 30 days back exactly: inside
  tx({.started = "2025-02-05T11:59:59.999+00:00"});  // just outside
  auto peak = get(service_->peak_hours(std::nullopt));
  // Hours 8 and 17 have three starts each. The later hour wins although it has less energy, 30
  // against 300.
  EXPECT_EQ(peak.busiest_hour, 17);
  EXPECT_EQ(peak.hours[8], (PeakHourEntry{8, 3, 300}));
  EXPECT_EQ(peak.hours[17], (PeakHourEntry{17, 3, 30}));
  EXPECT_EQ(peak.hours[23], (PeakHourEntry{23, 1, 0}));
  EXPECT_EQ(peak.hours[12], (PeakHourEntry{12, 1, 1000}));
  EXPECT_EQ(peak.hours[11], (PeakHourEntry{11, 0, 0}));
  EXPECT_EQ(get(service_->peak_hours(30u)), peak);

  // A fourth start at 08 breaks the tie, 4 against 3, so the earlier hour now wins.
  tx({.started = "2025-03-06T08:30:00+00:00"});
  EXPECT_EQ(get(service_->peak_hours(std::nullopt)).busiest_hour, 8);
  // One day back from noon begins at 2025-03-06T12:00, which drops the February start at 12.
  EXPECT_EQ(get(service_->peak_hours(1u)).hours[12].transaction_count, 0u);
  // A window of zero days holds none of these starts, so the all-zero tie gives 23 again.
  EXPECT_EQ(get(service_->peak_hours(0u)).busiest_hour, 23);
  // A window older than any calendar date takes every transaction.
  EXPECT_EQ(get(service_->peak_hours(4294967295u)).hours[11].transaction_count, 1u);
}

TEST_F(AnalyticsTest, StationUptimeInIdOrderWithCompletedTotals) {
  station("cp-a", "Offline", "2025-03-07T11:59:58.500+00:00");
  station("CP-b", "Online");
  station("CP-A", "Unknown", "2025-03-07T12:00:01.500+00:00");
  connect("CP-A");
  // Differs from the stored "CP-b" by case alone, and must not mark that station as online.
  connect("cp-b");
  tx({.cp = "cp-a", .energy = 1000});
  tx({.cp = "cp-a", .energy = std::nullopt});
  tx({.cp = "cp-a", .status = "Active", .energy = 5000});
  tx({.cp = "CP-A", .status = "Failed", .energy = 5000});
  // Ids sort by byte value, capitals first: CP-A, CP-b, cp-a.
  const auto report = get(service_->station_uptime());
  ASSERT_EQ(report.stations.size(), 3u);
  // The heartbeat lies 1.5 s ahead of the clock, and the age of -1.5 s is cut toward zero to -1.
  // The Failed transaction adds nothing to the totals.
  EXPECT_EQ(report.stations[0],
            (StationUptimeEntry{"CP-A", "Vend", "Mod", "Unknown", true, at("2025-03-07T12:00:01.5Z"), -1, 0, 0}));
  EXPECT_EQ(report.stations[1],
            (StationUptimeEntry{"CP-b", "Vend", "Mod", "Online", false, std::nullopt, std::nullopt, 0, 0}));
  // An age of 1.5 s becomes 1. Two completed rows count, the one with null energy adding 0, and
  // the Active row's 5000 is left out.
  EXPECT_EQ(report.stations[2],
            (StationUptimeEntry{"cp-a", "Vend", "Mod", "Offline", false, at("2025-03-07T11:59:58.5Z"), 1, 2, 1000}));
}

TEST_F(AnalyticsTest, ReadFailuresFailTheReport) {
  // With the table gone these reports must return the database error, not zeros. The uptime report
  // is among them because it totals transactions per station.
  exec("DROP TABLE transactions");
  for (auto r : {await(service_->summary()).error(), await(service_->revenue(std::nullopt)).error(),
                 await(service_->peak_hours(std::nullopt)).error(), await(service_->station_uptime()).error()}) {
    EXPECT_TRUE(r.is_database_error()) << r.to_string();
  }
}

}  // namespace
}  // namespace radu::application::analytics
