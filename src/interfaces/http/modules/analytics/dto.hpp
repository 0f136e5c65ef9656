#pragma once
// The JSON form of the analytics reports (declared with the records in
// application/analytics/analytics_service.hpp; found by argument-dependent lookup) and
// the query records of the analytics routes. Every member is always written, except the
// two heartbeat members of StationUptimeEntry, left out when absent; the heartbeat is
// written in RFC 3339 with "+00:00".

#include <cstdint>
#include <optional>
#include <string>

#include "application/analytics/analytics_service.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"

namespace radu::application::analytics {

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

constexpr auto json_describe(json::tag<RevenueBucket>) {
  using T = RevenueBucket;
  return json::record("RevenueBucket", json::member("period", &T::period), json::member("revenue", &T::revenue),
                      json::member("transaction_count", &T::transaction_count));
}

constexpr auto json_describe(json::tag<RevenueResponse>) {
  using T = RevenueResponse;
  return json::record("RevenueResponse", json::member("granularity", &T::granularity),
                      json::member("buckets", &T::buckets), json::member("total_revenue", &T::total_revenue),
                      json::member("currency", &T::currency));
}

constexpr auto json_describe(json::tag<EnergyBucket>) {
  using T = EnergyBucket;
  return json::record("EnergyBucket", json::member("period", &T::period), json::member("energy_wh", &T::energy_wh),
                      json::member("transaction_count", &T::transaction_count));
}

constexpr auto json_describe(json::tag<EnergyResponse>) {
  using T = EnergyResponse;
  return json::record("EnergyResponse", json::member("granularity", &T::granularity),
                      json::member("buckets", &T::buckets), json::member("total_energy_wh", &T::total_energy_wh));
}

constexpr auto json_describe(json::tag<PeakHourEntry>) {
  using T = PeakHourEntry;
  return json::record("PeakHourEntry", json::member("hour", &T::hour),
                      json::member("transaction_count", &T::transaction_count),
                      json::member("energy_wh", &T::energy_wh));
}

constexpr auto json_describe(json::tag<PeakHoursResponse>) {
  using T = PeakHoursResponse;
  return json::record("PeakHoursResponse", json::member("hours", &T::hours),
                      json::member("busiest_hour", &T::busiest_hour));
}

constexpr auto json_describe(json::tag<StationUptimeEntry>) {
  using T = StationUptimeEntry;
  return json::record("StationUptimeEntry", json::member("charge_point_id", &T::charge_point_id),
                      json::member("vendor", &T::vendor), json::member("model", &T::model),
                      json::member("status", &T::status), json::member("is_connected", &T::is_connected),
                      json::member<json::DateTimeRfc3339>("last_heartbeat", &T::last_heartbeat),
                      json::member("seconds_since_heartbeat", &T::seconds_since_heartbeat),
                      json::member("total_transactions", &T::total_transactions),
                      json::member("total_energy_wh", &T::total_energy_wh));
}

constexpr auto json_describe(json::tag<StationUptimeResponse>) {
  return json::record("StationUptimeResponse", json::member("stations", &StationUptimeResponse::stations));
}

}  // namespace radu::application::analytics

namespace radu::http::modules::analytics {

using application::analytics::AnalyticsSummary;
using application::analytics::EnergyBucket;
using application::analytics::EnergyResponse;
using application::analytics::PeakHourEntry;
using application::analytics::PeakHoursResponse;
using application::analytics::RevenueBucket;
using application::analytics::RevenueResponse;
using application::analytics::StationUptimeEntry;
using application::analytics::StationUptimeResponse;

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
