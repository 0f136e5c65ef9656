#pragma once
// The records of the analytics routes (every member always written, except the two
// heartbeat members of StationUptimeEntry, left out when absent).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/json/record.hpp"

namespace radu::http::modules::analytics {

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
};
constexpr auto json_describe(json::tag<AnalyticsSummary>) {
  using T = AnalyticsSummary;
  return json::record("AnalyticsSummary", json::member("total_stations", &T::total_stations),
                      json::member("stations_online", &T::stations_online),
                      json::member("stations_offline", &T::stations_offline),
                      json::member("active_transactions", &T::active_transactions),
                      json::member("transactions_today", &T::transactions_today),
                      json::member("revenue_today", &T::revenue_today),
                      json::member("revenue_month", &T::revenue_month),
                      json::member("energy_today_wh", &T::energy_today_wh),
                      json::member("energy_month_wh", &T::energy_month_wh), json::member("currency", &T::currency));
}

struct RevenueBucket {
  std::string period;
  std::int64_t revenue = 0;
  std::uint64_t transaction_count = 0;
};
constexpr auto json_describe(json::tag<RevenueBucket>) {
  using T = RevenueBucket;
  return json::record("RevenueBucket", json::member("period", &T::period), json::member("revenue", &T::revenue),
                      json::member("transaction_count", &T::transaction_count));
}

struct RevenueResponse {
  std::string granularity;
  std::vector<RevenueBucket> buckets;
  std::int64_t total_revenue = 0;
  std::string currency;
};
constexpr auto json_describe(json::tag<RevenueResponse>) {
  using T = RevenueResponse;
  return json::record("RevenueResponse", json::member("granularity", &T::granularity),
                      json::member("buckets", &T::buckets), json::member("total_revenue", &T::total_revenue),
                      json::member("currency", &T::currency));
}

struct EnergyBucket {
  std::string period;
  std::int64_t energy_wh = 0;
  std::uint64_t transaction_count = 0;
};
constexpr auto json_describe(json::tag<EnergyBucket>) {
  using T = EnergyBucket;
  return json::record("EnergyBucket", json::member("period", &T::period), json::member("energy_wh", &T::energy_wh),
                      json::member("transaction_count", &T::transaction_count));
}

struct EnergyResponse {
  std::string granularity;
  std::vector<EnergyBucket> buckets;
  std::int64_t total_energy_wh = 0;
};
constexpr auto json_describe(json::tag<EnergyResponse>) {
  using T = EnergyResponse;
  return json::record("EnergyResponse", json::member("granularity", &T::granularity),
                      json::member("buckets", &T::buckets), json::member("total_energy_wh", &T::total_energy_wh));
}

struct PeakHourEntry {
  std::uint8_t hour = 0;
  std::uint64_t transaction_count = 0;
  std::int64_t energy_wh = 0;
};
constexpr auto json_describe(json::tag<PeakHourEntry>) {
  using T = PeakHourEntry;
  return json::record("PeakHourEntry", json::member("hour", &T::hour),
                      json::member("transaction_count", &T::transaction_count),
                      json::member("energy_wh", &T::energy_wh));
}

struct PeakHoursResponse {
  std::vector<PeakHourEntry> hours;
  std::uint8_t busiest_hour = 0;
};
constexpr auto json_describe(json::tag<PeakHoursResponse>) {
  using T = PeakHoursResponse;
  return json::record("PeakHoursResponse", json::member("hours", &T::hours),
                      json::member("busiest_hour", &T::busiest_hour));
}

struct StationUptimeEntry {
  std::string charge_point_id;
  std::string vendor;
  std::string model;
  std::string status;
  bool is_connected = false;
  std::optional<std::string> last_heartbeat;
  std::optional<std::int64_t> seconds_since_heartbeat;
  std::uint64_t total_transactions = 0;
  std::int64_t total_energy_wh = 0;
};
constexpr auto json_describe(json::tag<StationUptimeEntry>) {
  using T = StationUptimeEntry;
  return json::record("StationUptimeEntry", json::member("charge_point_id", &T::charge_point_id),
                      json::member("vendor", &T::vendor), json::member("model", &T::model),
                      json::member("status", &T::status), json::member("is_connected", &T::is_connected),
                      json::member("last_heartbeat", &T::last_heartbeat),
                      json::member("seconds_since_heartbeat", &T::seconds_since_heartbeat),
                      json::member("total_transactions", &T::total_transactions),
                      json::member("total_energy_wh", &T::total_energy_wh));
}

struct StationUptimeResponse {
  std::vector<StationUptimeEntry> stations;
};
constexpr auto json_describe(json::tag<StationUptimeResponse>) {
  return json::record("StationUptimeResponse", json::member("stations", &StationUptimeResponse::stations));
}

// The bucket period of the revenue and energy breakdowns ("day" when not given).
struct AnalyticsPeriodQuery {
  std::optional<std::string> period;
};
constexpr auto json_describe(json::tag<AnalyticsPeriodQuery>) {
  return json::record("AnalyticsPeriodQuery", json::member("period", &AnalyticsPeriodQuery::period));
}

// The look-back of the peak hours in days (30 when not given).
struct PeakHoursQuery {
  std::optional<std::uint32_t> days;
};
constexpr auto json_describe(json::tag<PeakHoursQuery>) {
  return json::record("PeakHoursQuery", json::member("days", &PeakHoursQuery::days));
}

}  // namespace radu::http::modules::analytics
