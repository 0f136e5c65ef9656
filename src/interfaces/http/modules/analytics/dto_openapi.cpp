// What the API document says of the analytics reports beyond their member tables: the
// descriptions, and the heartbeat of a station shown as plain ISO 8601 text.

#include "interfaces/http/modules/analytics/dto.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::application::analytics {

namespace {
using http::openapi::FieldFacts;
using http::openapi::RecordFacts;

FieldFacts report_field(std::string_view name, std::string_view description) {
  FieldFacts f;
  f.name = std::string(name);
  f.description = std::string(description);
  return f;
}
}  // namespace

RecordFacts openapi_facts(json::tag<AnalyticsSummary>) {
  RecordFacts f;
  f.description = "Overall dashboard summary.";
  f.fields = {report_field("total_stations", "Total number of registered stations."),
              report_field("stations_online", "Stations currently online."),
              report_field("stations_offline", "Stations currently offline."),
              report_field("active_transactions", "Active (in-progress) transactions right now."),
              report_field("transactions_today", "Completed transactions today."),
              report_field("revenue_today", "Revenue today in smallest currency unit (e.g. cents/tiyin)."),
              report_field("revenue_month", "Revenue this month in smallest currency unit."),
              report_field("energy_today_wh", "Total energy consumed today in Wh."),
              report_field("energy_month_wh", "Total energy consumed this month in Wh."),
              report_field("currency", R"(Currency code (from most recent transaction, or "UZS").)")};
  return f;
}

RecordFacts openapi_facts(json::tag<RevenueBucket>) {
  RecordFacts f;
  f.description = "Revenue data point (one per day/week/month bucket).";
  f.fields = {report_field("period", "Bucket label (ISO date, ISO week, or YYYY-MM)."),
              report_field("revenue", "Total revenue in smallest currency unit."),
              report_field("transaction_count", "Number of completed transactions.")};
  return f;
}

RecordFacts openapi_facts(json::tag<RevenueResponse>) {
  RecordFacts f;
  f.description = "Revenue breakdown response.";
  f.fields = {report_field("granularity", R"(The requested period granularity ("day", "week", "month").)"),
              report_field("total_revenue", "Sum of all buckets.")};
  return f;
}

RecordFacts openapi_facts(json::tag<EnergyBucket>) {
  RecordFacts f;
  f.description = "Energy data point.";
  f.fields = {report_field("period", "Bucket label."), report_field("energy_wh", "Energy consumed in Wh."),
              report_field("transaction_count", "Number of transactions.")};
  return f;
}

RecordFacts openapi_facts(json::tag<EnergyResponse>) {
  RecordFacts f;
  f.description = "Energy breakdown response.";
  f.fields = {report_field("total_energy_wh", "Sum of all buckets in Wh.")};
  return f;
}

RecordFacts openapi_facts(json::tag<PeakHourEntry>) {
  RecordFacts f;
  f.description = "Peak-hour entry (0\u201323).";
  f.fields = {report_field("hour", "Hour of day (0\u201323)."),
              report_field("transaction_count", "Number of transactions that started in this hour."),
              report_field("energy_wh", "Total energy consumed in this hour (Wh).")};
  return f;
}

RecordFacts openapi_facts(json::tag<PeakHoursResponse>) {
  RecordFacts f;
  f.description = "Peak hours response.";
  f.fields = {report_field("hours", "24 entries, one per hour."),
              report_field("busiest_hour", "The busiest hour (0\u201323).")};
  return f;
}

RecordFacts openapi_facts(json::tag<StationUptimeEntry>) {
  RecordFacts f;
  f.description = "Per-station uptime entry.";
  FieldFacts heartbeat = report_field("last_heartbeat", "Last heartbeat as ISO 8601 (if any).");
  heartbeat.format = std::string();
  f.fields = {report_field("status", R"(Current status ("Online" / "Offline" / "Unavailable" / "Unknown").)"),
              report_field("is_connected", "Whether the station is currently connected via WebSocket."),
              heartbeat,
              report_field("seconds_since_heartbeat", "Seconds since last heartbeat."),
              report_field("total_transactions", "Total completed transactions."),
              report_field("total_energy_wh", "Total energy delivered (Wh).")};
  return f;
}

RecordFacts openapi_facts(json::tag<StationUptimeResponse>) {
  RecordFacts f;
  f.description = "Station uptime response.";
  return f;
}

}  // namespace radu::application::analytics
