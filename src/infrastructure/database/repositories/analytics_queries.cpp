#include "infrastructure/database/repositories/analytics_queries.hpp"

#include "infrastructure/database/entity.hpp"
#include "shared/time/format.hpp"

namespace radu::db {

namespace {

constexpr std::string_view kCompleted = "Completed";
constexpr std::string_view kActive = "Active";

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

std::expected<CompletedTotals, DbError> completed_since(Connection& c, time::UtcDateTime since) {
  static const std::string sql =
      "SELECT COUNT(*), SUM(\"total_cost\"), SUM(\"energy_consumed\") FROM \"transactions\" "
      "WHERE \"status\" = ? AND \"stopped_at\" >= ?";
  CompletedTotals out;
  auto r = c.query(sql, Params{Value(kCompleted), Value(time::format_db(since))},
                   [&](const Row& row) -> std::expected<void, DbError> {
                     out = totals_of(row, 0);
                     return {};
                   });
  if (!r) return std::unexpected(r.error());
  return out;
}

std::expected<std::optional<std::string>, DbError> latest_currency_since(Connection& c, time::UtcDateTime since) {
  static const std::string sql =
      "SELECT \"currency\" FROM \"transactions\" WHERE \"status\" = ? AND \"stopped_at\" >= ? "
      "AND \"currency\" IS NOT NULL ORDER BY \"stopped_at\" DESC, \"id\" DESC LIMIT 1";
  std::optional<std::string> out;
  auto r = c.query(sql, Params{Value(kCompleted), Value(time::format_db(since))},
                   [&](const Row& row) -> std::expected<void, DbError> {
                     out = row.text(0);
                     return {};
                   });
  if (!r) return std::unexpected(r.error());
  return out;
}

}  // namespace

RepoTask<SummaryFigures> AnalyticsQueries::summary(time::UtcDateTime today_start,
                                                   time::UtcDateTime month_start) const {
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
    auto currency = latest_currency_since(c, month_start);
    if (!currency) return std::unexpected(database_error(currency.error()));
    out.month_currency = std::move(*currency);
    return out;
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<CompletedByDay> AnalyticsQueries::completed_by_day(time::UtcDateTime since) const {
  auto work = [since](Connection& c) -> RepoResult<CompletedByDay> {
    // The date is the stored text before its "T" (a UTC date, the year possibly signed).
    static const std::string sql =
        "SELECT substr(\"stopped_at\", 1, instr(\"stopped_at\", 'T') - 1) AS day, COUNT(*), "
        "SUM(\"total_cost\"), SUM(\"energy_consumed\") FROM \"transactions\" "
        "WHERE \"status\" = ? AND \"stopped_at\" >= ? GROUP BY day ORDER BY day";
    CompletedByDay out;
    auto r = c.query(sql, Params{Value(kCompleted), Value(time::format_db(since))},
                     [&](const Row& row) -> std::expected<void, DbError> {
                       out.days.push_back({row.text(0), totals_of(row, 1)});
                       return {};
                     });
    if (!r) return std::unexpected(database_error(r.error()));
    auto currency = latest_currency_since(c, since);
    if (!currency) return std::unexpected(database_error(currency.error()));
    out.latest_currency = std::move(*currency);
    return out;
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::array<HourTotals, 24>> AnalyticsQueries::started_by_hour(
    std::optional<time::UtcDateTime> since) const {
  auto work = [since](Connection& c) -> RepoResult<std::array<HourTotals, 24>> {
    std::string sql =
        "SELECT CAST(substr(\"started_at\", instr(\"started_at\", 'T') + 1, 2) AS INTEGER) AS hour, COUNT(*), "
        "SUM(\"energy_consumed\") FROM \"transactions\"";
    Params params;
    if (since) {
      sql += " WHERE \"started_at\" >= ?";
      params.emplace_back(time::format_db(*since));
    }
    sql += " GROUP BY hour";
    std::array<HourTotals, 24> out{};
    auto r = c.query(sql, params, [&](const Row& row) -> std::expected<void, DbError> {
      const std::int64_t hour = int_or_zero(row, 0);
      if (hour >= 0 && hour < 24) {
        out[static_cast<std::size_t>(hour)] = {static_cast<std::uint64_t>(int_or_zero(row, 1)),
                                               int_or_zero(row, 2)};
      }
      return {};
    });
    if (!r) return std::unexpected(database_error(r.error()));
    return out;
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::vector<StationTotals>> AnalyticsQueries::station_totals() const {
  auto work = [](Connection& c) -> RepoResult<std::vector<StationTotals>> {
    static const std::string sql =
        "SELECT cp.\"id\", cp.\"vendor\", cp.\"model\", cp.\"status\", cp.\"last_heartbeat\", t.n, t.e "
        "FROM \"charge_points\" AS cp LEFT JOIN (SELECT \"charge_point_id\" AS cp_id, COUNT(*) AS n, "
        "SUM(\"energy_consumed\") AS e FROM \"transactions\" WHERE \"status\" = ? GROUP BY \"charge_point_id\") "
        "AS t ON t.cp_id = cp.\"id\" ORDER BY cp.\"id\"";
    std::vector<StationTotals> out;
    auto r = c.query(sql, Params{Value(kCompleted)}, [&](const Row& row) -> std::expected<void, DbError> {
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
