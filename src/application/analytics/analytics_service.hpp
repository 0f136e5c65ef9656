#pragma once
// The analytics reports: the dashboard summary, revenue and energy per day, ISO week or
// month, transactions per hour of the day, and one uptime line per charge point. The
// figures are aggregated by the database (AnalyticsQueries); this service fixes the
// windows from its injected clock, labels and folds the buckets, and adds the live
// connection state from the session registry. Every boundary is UTC.
//
// A failed read fails the report with the repository's ApiError; the caller answers
// it (no report is made from partial figures).
//
// Thread safety: immutable after construction; any number of tasks may ask at once.
// The clock must outlive the service.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/charging/session/registry.hpp"
#include "infrastructure/database/repositories/analytics_queries.hpp"
#include "shared/time/clock.hpp"

namespace radu::application::analytics {

inline constexpr std::string_view kDefaultCurrency = "UZS";
inline constexpr std::string_view kPeriodDay = "day";
inline constexpr std::string_view kPeriodWeek = "week";
inline constexpr std::string_view kPeriodMonth = "month";
inline constexpr std::int64_t kDayLookBackSeconds = 2'592'000;     // 30 days
inline constexpr std::int64_t kWeekLookBackSeconds = 7'776'000;    // 90 days
inline constexpr std::int64_t kMonthLookBackSeconds = 31'536'000;  // 365 days
inline constexpr std::uint32_t kDefaultPeakDays = 30;

struct AnalyticsSummary {
  std::uint64_t total_stations = 0;
  std::uint64_t stations_online = 0;
  std::uint64_t stations_offline = 0;
  std::uint64_t active_transactions = 0;
  std::uint64_t transactions_today = 0;
  std::int64_t revenue_today = 0;
  std::int64_t revenue_month = 0;
  std::int64_t energy_today_wh = 0;
  std::int64_t energy_month_wh = 0;
  std::string currency;
  friend bool operator==(const AnalyticsSummary&, const AnalyticsSummary&) = default;
};

struct RevenueBucket {
  std::string period;
  std::int64_t revenue = 0;
  std::uint64_t transaction_count = 0;
  friend bool operator==(const RevenueBucket&, const RevenueBucket&) = default;
};

struct RevenueResponse {
  std::string granularity;
  std::vector<RevenueBucket> buckets;
  std::int64_t total_revenue = 0;
  std::string currency;
  friend bool operator==(const RevenueResponse&, const RevenueResponse&) = default;
};

struct EnergyBucket {
  std::string period;
  std::int64_t energy_wh = 0;
  std::uint64_t transaction_count = 0;
  friend bool operator==(const EnergyBucket&, const EnergyBucket&) = default;
};

struct EnergyResponse {
  std::string granularity;
  std::vector<EnergyBucket> buckets;
  std::int64_t total_energy_wh = 0;
  friend bool operator==(const EnergyResponse&, const EnergyResponse&) = default;
};

struct PeakHourEntry {
  std::uint8_t hour = 0;
  std::uint64_t transaction_count = 0;
  std::int64_t energy_wh = 0;
  friend bool operator==(const PeakHourEntry&, const PeakHourEntry&) = default;
};

struct PeakHoursResponse {
  std::vector<PeakHourEntry> hours;  // 24 entries, hour 0 to 23
  std::uint8_t busiest_hour = 23;
  friend bool operator==(const PeakHoursResponse&, const PeakHoursResponse&) = default;
};

struct StationUptimeEntry {
  std::string charge_point_id;
  std::string vendor;
  std::string model;
  std::string status;
  bool is_connected = false;
  std::optional<time::UtcDateTime> last_heartbeat;
  std::optional<std::int64_t> seconds_since_heartbeat;
  std::uint64_t total_transactions = 0;
  std::int64_t total_energy_wh = 0;
  friend bool operator==(const StationUptimeEntry&, const StationUptimeEntry&) = default;
};

struct StationUptimeResponse {
  std::vector<StationUptimeEntry> stations;
  friend bool operator==(const StationUptimeResponse&, const StationUptimeResponse&) = default;
};

// The bucket label of a stop on the UTC date `date` ("2025-03-07"): for "week" the ISO
// week ("2025-W10"), for "month" the year and month ("2025-03"), for any other period the
// date itself. A text that is not a date is returned unchanged.
std::string bucket_label(std::string_view period, std::string_view date);
// The same for an instant (its UTC date).
std::string analytics_date_key(std::string_view period, time::UtcDateTime t);

class AnalyticsService {
 public:
  AnalyticsService(db::DbConnection db, std::shared_ptr<const charging::session::SessionRegistry> registry,
                   const time::Clock& clock = time::system_clock());

  db::RepoTask<AnalyticsSummary> summary() const;
  // `period` absent reads as "day"; an unknown text gives day buckets over 30 days and is
  // answered as the granularity unchanged.
  db::RepoTask<RevenueResponse> revenue(std::optional<std::string> period) const;
  db::RepoTask<EnergyResponse> energy(std::optional<std::string> period) const;
  // `days` absent reads as 30.
  db::RepoTask<PeakHoursResponse> peak_hours(std::optional<std::uint32_t> days) const;
  db::RepoTask<StationUptimeResponse> station_uptime() const;

 private:
  db::AnalyticsQueries queries_;
  std::shared_ptr<const charging::session::SessionRegistry> registry_;
  const time::Clock& clock_;
};

}  // namespace radu::application::analytics
