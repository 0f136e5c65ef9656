#pragma once
// The query records of the analytics routes. The reports they answer are the records of
// application/analytics/reports.hpp, declared there once with their member tables and
// written by the handlers as the service gives them.

#include <cstdint>
#include <optional>
#include <string>

#include "application/analytics/reports.hpp"
#include "shared/json/record.hpp"

namespace radu::http::openapi {
struct RecordFacts;
}

// What the API document says of the reports beyond their member tables
// (dto_openapi.cpp). Declared in the reports' namespace, where the document finds them.
namespace radu::application::analytics {
http::openapi::RecordFacts openapi_facts(json::tag<MoneyAmount>);
http::openapi::RecordFacts openapi_facts(json::tag<AnalyticsSummary>);
http::openapi::RecordFacts openapi_facts(json::tag<RevenueBucket>);
http::openapi::RecordFacts openapi_facts(json::tag<RevenueResponse>);
http::openapi::RecordFacts openapi_facts(json::tag<EnergyBucket>);
http::openapi::RecordFacts openapi_facts(json::tag<EnergyResponse>);
http::openapi::RecordFacts openapi_facts(json::tag<PeakHourEntry>);
http::openapi::RecordFacts openapi_facts(json::tag<PeakHoursResponse>);
http::openapi::RecordFacts openapi_facts(json::tag<StationUptimeEntry>);
http::openapi::RecordFacts openapi_facts(json::tag<StationUptimeResponse>);
}  // namespace radu::application::analytics

namespace radu::http::modules::analytics {

using application::analytics::AnalyticsSummary;
using application::analytics::MoneyAmount;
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
