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

#include "application/analytics/reports.hpp"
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
