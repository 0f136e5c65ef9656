#pragma once
// AnalyticsQueries: the figures of the analytics reports, aggregated by SQLite over the
// charge_points and transactions tables (counts and sums in SQL, one row per day, hour
// or charge point), so no request loads whole transaction rows. Sums over whole days,
// hours or all time come from the totals that the transactions table's triggers keep
// (completed_day_totals, started_hour_totals, completed_station_totals); the part of a
// window before its first day or hour boundary is summed from the rows themselves.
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

struct SummaryFigures {
  std::uint64_t total_stations = 0;
  std::uint64_t active_transactions = 0;
  CompletedTotals today;  // stopped at or after the start of today
  CompletedTotals month;  // stopped at or after the start of the month
  // The currency of the latest stopped transaction of the month set that has one.
  std::optional<std::string> month_currency;
};

// The completed transactions stopped on one UTC day ("2025-03-07").
struct DayTotals {
  std::string date;
  CompletedTotals totals;
  friend bool operator==(const DayTotals&, const DayTotals&) = default;
};

struct CompletedByDay {
  std::vector<DayTotals> days;  // ascending date, days without a transaction left out
  // The currency of the latest stopped transaction of the window that has one.
  std::optional<std::string> latest_currency;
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
