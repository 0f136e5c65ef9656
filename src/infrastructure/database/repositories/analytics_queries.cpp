#include "infrastructure/database/repositories/analytics_queries.hpp"

#include <map>

#include "infrastructure/database/entity.hpp"
#include "shared/time/civil.hpp"
#include "shared/time/format.hpp"

namespace radu::db {

namespace {

constexpr std::string_view kCompleted = "Completed";
constexpr std::string_view kActive = "Active";
// A condition that reads no row but names the transactions table: a statement that
// answers from the totals alone carries it, so that a database whose rows cannot be
// read fails the report as the statements over the rows do.
constexpr std::string_view kRowsReadable = "NOT EXISTS (SELECT 1 FROM \"transactions\" WHERE false)";

using Params = std::vector<Value>;

std::expected<std::int64_t, DbError> scalar(Connection& c, const std::string& sql, const Params& params) {
  std::int64_t n = 0;
  auto r = c.query(sql, params, [&](const Row& row) -> std::expected<void, DbError> {
    n = row.type(0) == StoredType::Null ? 0 : row.int64(0);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return n;
}

std::int64_t int_or_zero(const Row& row, int i) { return row.type(i) == StoredType::Null ? 0 : row.int64(i); }

CompletedTotals totals_of(const Row& row, int first) {
  return {static_cast<std::uint64_t>(int_or_zero(row, first)), int_or_zero(row, first + 1),
          int_or_zero(row, first + 2)};
}

// The key of a stored date-time text in the totals tables: the text before its "T" (the
// day), or up to the two digits after it (the hour), as the migration's triggers take it.
std::string day_key(const std::string& text) {
  const auto t = text.find('T');
  return t == std::string::npos ? std::string() : text.substr(0, t);
}
std::string hour_key(const std::string& text) {
  const auto t = text.find('T');
  return t == std::string::npos ? text.substr(0, 2) : text.substr(0, t + 3);
}

// The first instant after `t` that is a whole multiple of `unit` seconds since the epoch
// (the next UTC midnight for a day, the next full hour for an hour).
time::UtcDateTime next_boundary(time::UtcDateTime t, std::int64_t unit) {
  const std::int64_t s = t.unix_seconds();
  const std::int64_t floor = s / unit * unit - (s % unit < 0 ? unit : 0);
  return time::UtcDateTime::from_unix(floor + unit, 0);
}

// Where a window that starts at `since` passes from rows to day totals: whether `since`
// is a day boundary itself, and the stored text of the first boundary at or after it.
struct DaySplit {
  bool on_boundary;
  std::string boundary;
};
DaySplit split_at_day(time::UtcDateTime since) {
  const bool on_boundary = since.unix_seconds() % time::detail::kSecondsPerDay == 0 && since.subsec_nanos() == 0;
  return {on_boundary, time::format_db(on_boundary ? since : next_boundary(since, time::detail::kSecondsPerDay))};
}

// A window that starts at `since` is read in two parts: the rows from `since` to the
// next boundary (a part of one day or hour) from the transactions table, and every later
// day or hour from its totals. Stored texts order as the instants do, so a text at or
// after the boundary is one whose key is at or after the boundary's key. A window that
// starts on a boundary (today from midnight, the month from its first day) is read from
// the totals alone.
std::expected<CompletedTotals, DbError> completed_since(Connection& c, time::UtcDateTime since) {
  static const std::string head_sql =
      "SELECT COUNT(*), SUM(\"total_cost\"), SUM(\"energy_consumed\") FROM \"transactions\" "
      "WHERE \"status\" = ? AND \"stopped_at\" >= ? AND \"stopped_at\" < ?";
  static const std::string days_sql =
      "SELECT SUM(\"completed\"), SUM(\"revenue\"), SUM(\"energy_wh\") FROM \"completed_day_totals\" "
      "WHERE \"day\" >= ?";
  const auto [on_boundary, boundary] = split_at_day(since);
  CompletedTotals out;
  auto read = [&](const Row& row) -> std::expected<void, DbError> {
    const CompletedTotals part = totals_of(row, 0);
    out.count += part.count;
    out.revenue += part.revenue;
    out.energy_wh += part.energy_wh;
    return {};
  };
  if (!on_boundary) {
    auto head = c.query(head_sql, Params{Value(kCompleted), Value(time::format_db(since)), Value(boundary)}, read);
    if (!head) return std::unexpected(head.error());
  }
  auto days = c.query(days_sql, Params{Value(day_key(boundary))}, read);
  if (!days) return std::unexpected(days.error());
  return out;
}

// The billed revenue per currency of the transactions stopped at or after `since`, read
// as completed_since reads its totals: the part before the first day boundary from the
// rows, the later days from completed_day_revenue.
std::expected<std::vector<CurrencyAmount>, DbError> revenue_since(Connection& c, time::UtcDateTime since) {
  static const std::string head_sql =
      "SELECT COALESCE(\"currency\", 'UZS'), SUM(\"total_cost\") FROM \"transactions\" "
      "WHERE \"status\" = ? AND \"stopped_at\" >= ? AND \"stopped_at\" < ? AND \"total_cost\" IS NOT NULL "
      "GROUP BY 1";
  static const std::string days_sql =
      "SELECT \"currency\", SUM(\"revenue\") FROM \"completed_day_revenue\" WHERE \"day\" >= ? AND "
      "\"completed\" > 0 GROUP BY 1";
  const auto [on_boundary, boundary] = split_at_day(since);
  std::map<std::string, std::int64_t> sums;
  auto read = [&](const Row& row) -> std::expected<void, DbError> {
    sums[row.text(0)] += int_or_zero(row, 1);
    return {};
  };
  if (!on_boundary) {
    auto head = c.query(head_sql, Params{Value(kCompleted), Value(time::format_db(since)), Value(boundary)}, read);
    if (!head) return std::unexpected(head.error());
  }
  auto days = c.query(days_sql, Params{Value(day_key(boundary))}, read);
  if (!days) return std::unexpected(days.error());
  std::vector<CurrencyAmount> out;
  out.reserve(sums.size());
  for (auto& [currency, amount] : sums) out.push_back({currency, amount});
  return out;
}

}  // namespace

RepoTask<SummaryFigures> AnalyticsQueries::summary(time::UtcDateTime today_start, time::UtcDateTime month_start) const {
  auto work = [today_start, month_start](Connection& c) -> RepoResult<SummaryFigures> {
    SummaryFigures out;
    auto stations = scalar(c, "SELECT COUNT(*) FROM \"charge_points\"", {});
    if (!stations) return std::unexpected(database_error(stations.error()));
    out.total_stations = static_cast<std::uint64_t>(*stations);
    auto active = scalar(c, "SELECT COUNT(*) FROM \"transactions\" WHERE \"status\" = ?", Params{Value(kActive)});
    if (!active) return std::unexpected(database_error(active.error()));
    out.active_transactions = static_cast<std::uint64_t>(*active);
    auto today = completed_since(c, today_start);
    if (!today) return std::unexpected(database_error(today.error()));
    out.today = *today;
    auto month = completed_since(c, month_start);
    if (!month) return std::unexpected(database_error(month.error()));
    out.month = *month;
    auto today_revenue = revenue_since(c, today_start);
    if (!today_revenue) return std::unexpected(database_error(today_revenue.error()));
    out.today_revenue = std::move(*today_revenue);
    auto month_revenue = revenue_since(c, month_start);
    if (!month_revenue) return std::unexpected(database_error(month_revenue.error()));
    out.month_revenue = std::move(*month_revenue);
    return out;
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<CompletedByDay> AnalyticsQueries::completed_by_day(time::UtcDateTime since) const {
  auto work = [since](Connection& c) -> RepoResult<CompletedByDay> {
    // The day of `since` from the rows at or after it, the later days from their totals
    // (see completed_since).
    static const std::string head_sql =
        "SELECT COUNT(*), SUM(\"total_cost\"), SUM(\"energy_consumed\") FROM \"transactions\" "
        "WHERE \"status\" = ? AND \"stopped_at\" >= ? AND \"stopped_at\" < ?";
    static const std::string days_sql =
        "SELECT \"day\", \"completed\", \"revenue\", \"energy_wh\" FROM \"completed_day_totals\" "
        "WHERE \"day\" >= ? AND \"completed\" > 0 ORDER BY \"day\"";
    const std::string from = time::format_db(since);
    const std::string boundary = time::format_db(next_boundary(since, time::detail::kSecondsPerDay));
    CompletedByDay out;
    auto head = c.query(head_sql, Params{Value(kCompleted), Value(from), Value(boundary)},
                        [&](const Row& row) -> std::expected<void, DbError> {
                          if (const CompletedTotals t = totals_of(row, 0); t.count > 0) {
                            out.days.push_back({day_key(from), t});
                          }
                          return {};
                        });
    if (!head) return std::unexpected(database_error(head.error()));
    auto r = c.query(days_sql, Params{Value(day_key(boundary))}, [&](const Row& row) -> std::expected<void, DbError> {
      out.days.push_back({row.text(0), totals_of(row, 1)});
      return {};
    });
    if (!r) return std::unexpected(database_error(r.error()));
    // The revenue per day and currency, read the same two ways.
    static const std::string head_revenue_sql =
        "SELECT COALESCE(\"currency\", 'UZS'), SUM(\"total_cost\"), COUNT(*) FROM \"transactions\" "
        "WHERE \"status\" = ? AND \"stopped_at\" >= ? AND \"stopped_at\" < ? AND \"total_cost\" IS NOT NULL "
        "GROUP BY 1 ORDER BY 1";
    static const std::string days_revenue_sql =
        "SELECT \"day\", \"currency\", \"revenue\", \"completed\" FROM \"completed_day_revenue\" "
        "WHERE \"day\" >= ? AND \"completed\" > 0 ORDER BY \"day\", \"currency\"";
    auto head_revenue = c.query(head_revenue_sql, Params{Value(kCompleted), Value(from), Value(boundary)},
                                [&](const Row& row) -> std::expected<void, DbError> {
                                  out.revenue.push_back({day_key(from), row.text(0), int_or_zero(row, 1),
                                                         static_cast<std::uint64_t>(int_or_zero(row, 2))});
                                  return {};
                                });
    if (!head_revenue) return std::unexpected(database_error(head_revenue.error()));
    auto days_revenue =
        c.query(days_revenue_sql, Params{Value(day_key(boundary))}, [&](const Row& row) -> std::expected<void, DbError> {
          out.revenue.push_back(
              {row.text(0), row.text(1), int_or_zero(row, 2), static_cast<std::uint64_t>(int_or_zero(row, 3))});
          return {};
        });
    if (!days_revenue) return std::unexpected(database_error(days_revenue.error()));
    return out;
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::array<HourTotals, 24>> AnalyticsQueries::started_by_hour(std::optional<time::UtcDateTime> since) const {
  auto work = [since](Connection& c) -> RepoResult<std::array<HourTotals, 24>> {
    // The hour of `since` from the rows at or after it, the later hours (every hour
    // without `since`) from their totals.
    const Dialect& d = c.dialect();
    const std::string head_sql = "SELECT CAST(substr(\"started_at\", " + d.text_position("\"started_at\"", "'T'") +
                                 " + 1, 2) AS INTEGER) AS hour, COUNT(*), "
                                 "SUM(\"energy_consumed\") FROM \"transactions\" WHERE \"started_at\" >= ? AND "
                                 "\"started_at\" < ? GROUP BY hour";
    const std::string hour_of_row =
        "CAST(substr(\"hour\", " + d.text_position("\"hour\"", "'T'") + " + 1, 2) AS INTEGER)";
    const std::string hours_sql = "SELECT " + hour_of_row +
                                  " AS h, SUM(\"started\"), "
                                  "SUM(\"energy_wh\") FROM \"started_hour_totals\" WHERE \"hour\" >= ? GROUP BY h";
    const std::string all_hours_sql = "SELECT " + hour_of_row +
                                      " AS h, SUM(\"started\"), "
                                      "SUM(\"energy_wh\") FROM \"started_hour_totals\" WHERE " +
                                      std::string(kRowsReadable) + " GROUP BY h";
    std::array<HourTotals, 24> out{};
    auto add = [&](const Row& row) -> std::expected<void, DbError> {
      const std::int64_t hour = int_or_zero(row, 0);
      if (hour >= 0 && hour < 24) {
        HourTotals& h = out[static_cast<std::size_t>(hour)];
        h.count += static_cast<std::uint64_t>(int_or_zero(row, 1));
        h.energy_wh += int_or_zero(row, 2);
      }
      return {};
    };
    if (!since) {
      auto r = c.query(all_hours_sql, Params{}, add);
      if (!r) return std::unexpected(database_error(r.error()));
      return out;
    }
    const std::string boundary = time::format_db(next_boundary(*since, 3600));
    auto head = c.query(head_sql, Params{Value(time::format_db(*since)), Value(boundary)}, add);
    if (!head) return std::unexpected(database_error(head.error()));
    auto r = c.query(hours_sql, Params{Value(hour_key(boundary))}, add);
    if (!r) return std::unexpected(database_error(r.error()));
    return out;
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::vector<StationTotals>> AnalyticsQueries::station_totals() const {
  auto work = [](Connection& c) -> RepoResult<std::vector<StationTotals>> {
    static const std::string sql =
        "SELECT cp.\"id\", cp.\"vendor\", cp.\"model\", cp.\"status\", cp.\"last_heartbeat\", t.n, t.e "
        "FROM \"charge_points\" AS cp LEFT JOIN (SELECT \"charge_point_id\" AS cp_id, \"completed\" AS n, "
        "\"energy_wh\" AS e FROM \"completed_station_totals\") AS t ON t.cp_id = cp.\"id\" WHERE " +
        std::string(kRowsReadable) + " ORDER BY cp.\"id\"";
    std::vector<StationTotals> out;
    auto r = c.query(sql, Params{}, [&](const Row& row) -> std::expected<void, DbError> {
      auto heartbeat = read_field<std::optional<time::UtcDateTime>>(row, "last_heartbeat");
      if (!heartbeat) return std::unexpected(heartbeat.error());
      out.push_back({row.text(0), row.text(1), row.text(2), row.text(3), *heartbeat,
                     static_cast<std::uint64_t>(int_or_zero(row, 5)), int_or_zero(row, 6)});
      return {};
    });
    if (!r) return std::unexpected(database_error(r.error()));
    return out;
  };
  return run_repo_read(db_, std::move(work));
}

}  // namespace radu::db
