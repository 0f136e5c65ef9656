#pragma once
// AnalyticsQueries: the figures of the analytics reports, aggregated by SQLite over the
// charge_points and transactions tables (counts and sums in SQL, one row per day, hour
// or charge point), so no request loads whole transaction rows. Sums over whole days,
// hours or all time come from the totals that the transactions table's triggers keep
// (completed_day_totals, started_hour_totals, completed_station_totals, and per currency
// completed_day_revenue); the part of a window before its first day or hour boundary is
// summed from the rows themselves. Revenue is only ever summed within one currency.
//
// "Completed" and "Active" are the stored status texts compared exactly. Sums are
// 64-bit; an absent amount or energy adds 0. Instants are compared as the stored
// RFC 3339 texts, which order as the instants do. Days and hours are those of the
// stored UTC texts.
//
// Every operation completes once with its figures or an ApiError (a database failure
// is Storage "Database error: …"). Thread safety: any number of tasks may call any
// operation at once; the object holds only the shared connection handle.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/database/repositories/common.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::db {

// Completed transactions of a set: how many, their total_cost and energy_consumed sums.
struct CompletedTotals {
  std::uint64_t count = 0;
  std::int64_t revenue = 0;
  std::int64_t energy_wh = 0;
  friend bool operator==(const CompletedTotals&, const CompletedTotals&) = default;
};

// An amount of one currency, in its minor units.
struct CurrencyAmount {
  std::string currency;
  std::int64_t amount = 0;
  friend bool operator==(const CurrencyAmount&, const CurrencyAmount&) = default;
};

struct SummaryFigures {
  std::uint64_t total_stations = 0;
  std::uint64_t active_transactions = 0;
  CompletedTotals today;  // stopped at or after the start of today (its revenue unused)
  CompletedTotals month;  // stopped at or after the start of the month (its revenue unused)
  // The billed revenue of each set per currency, ascending currency, never summed across
  // currencies; a currency without a billed transaction in the set is left out.
  std::vector<CurrencyAmount> today_revenue;
  std::vector<CurrencyAmount> month_revenue;
};

// The completed transactions stopped on one UTC day ("2025-03-07").
struct DayTotals {
  std::string date;
  CompletedTotals totals;
  friend bool operator==(const DayTotals&, const DayTotals&) = default;
};

// The billed revenue of one currency on one UTC day.
struct DayRevenue {
  std::string date;
  std::string currency;
  std::int64_t amount = 0;
  std::uint64_t count = 0;  // the billed transactions it sums
  friend bool operator==(const DayRevenue&, const DayRevenue&) = default;
};

struct CompletedByDay {
  std::vector<DayTotals> days;  // ascending date, days without a transaction left out (revenue unused)
  // Ascending date, then currency; days and currencies without a billed transaction left out.
  std::vector<DayRevenue> revenue;
};

// Transactions of any status started in one UTC hour of the day.
struct HourTotals {
  std::uint64_t count = 0;
  std::int64_t energy_wh = 0;
  friend bool operator==(const HourTotals&, const HourTotals&) = default;
};

// One charge point row with the totals of its completed transactions (all time).
struct StationTotals {
  std::string id;
  std::string vendor;
  std::string model;
  std::string status;  // the stored text, unread
  std::optional<time::UtcDateTime> last_heartbeat;
  std::uint64_t completed_transactions = 0;
  std::int64_t completed_energy_wh = 0;
  friend bool operator==(const StationTotals&, const StationTotals&) = default;
};

class AnalyticsQueries {
 public:
  explicit AnalyticsQueries(DbConnection db) : db_(std::move(db)) {}

  RepoTask<SummaryFigures> summary(time::UtcDateTime today_start, time::UtcDateTime month_start) const;
  // Completed transactions stopped at or after `since`, per day.
  RepoTask<CompletedByDay> completed_by_day(time::UtcDateTime since) const;
  // Transactions started at or after `since` (every one without it), per hour 0–23.
  RepoTask<std::array<HourTotals, 24>> started_by_hour(std::optional<time::UtcDateTime> since) const;
  // Every charge point in ascending id (byte order).
  RepoTask<std::vector<StationTotals>> station_totals() const;

 private:
  DbConnection db_;
};

}  // namespace radu::db
