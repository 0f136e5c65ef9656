// What the API document says of the analytics reports beyond their member tables: the
// descriptions, and the heartbeat of a station shown as plain ISO 8601 text.

#include "interfaces/http/modules/analytics/dto.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::application::analytics {

namespace {
using http::openapi::described_field;
using http::openapi::FieldFacts;
using http::openapi::RecordFacts;
}  // namespace

// The tag picks the overload by type. Because MoneyAmount belongs to this namespace,
// argument-dependent lookup finds the function from code in other namespaces, so it has to stay
// here. An amount of 12.50 in a currency of 100 cents is described as 1250.
RecordFacts openapi_facts(json::tag<MoneyAmount>) {
  RecordFacts f;
  f.description = "An amount of one currency.";
  // The raw literal keeps the inner quotes unescaped. Its text must not hold a closing parenthesis
  // directly followed by a quote, which would end the literal early.
  f.fields = {described_field("currency", R"(Currency code (e.g. "UZS").)"),
              described_field("amount", "The amount in the currency's smallest unit (e.g. tiyin, cents).")};
  return f;
}

RecordFacts openapi_facts(json::tag<AnalyticsSummary>) {
  RecordFacts f;
  f.description = "Overall dashboard summary.";
  // The field names are plain strings: nothing in this function ties them to the members of the
  // struct, so a renamed member has to be renamed here too.
  f.fields = {described_field("total_stations", "Total number of registered stations."),
              described_field("stations_online", "Stations currently online."),
              described_field("stations_offline", "Stations currently offline."),
              described_field("active_transactions", "Active (in-progress) transactions right now."),
              described_field("transactions_today", "Completed transactions today."),
              described_field("revenue_today",
                              "Revenue today, one entry per currency (ascending code), in its smallest unit; never "
                              "summed across currencies."),
              described_field("revenue_month", "Revenue this month, one entry per currency, in its smallest unit."),
              described_field("energy_today_wh", "Total energy consumed today in Wh."),
              described_field("energy_month_wh", "Total energy consumed this month in Wh.")};
  return f;
}

// The three label forms follow the granularities day, week and month, in that order. Revenue is a
// list by currency: a bucket with sales in two currencies is described as two entries, not one
// sum.
RecordFacts openapi_facts(json::tag<RevenueBucket>) {
  RecordFacts f;
  f.description = "Revenue data point (one per day/week/month bucket).";
  f.fields = {described_field("period", "Bucket label (ISO date, ISO week, or YYYY-MM)."),
              described_field("revenue", "Revenue of the bucket, one entry per currency, in its smallest unit."),
              described_field("transaction_count", "Number of completed transactions.")};
  return f;
}

// The total keeps the same split by currency as the buckets, so it is a list as well and not a
// single number.
RecordFacts openapi_facts(json::tag<RevenueResponse>) {
  RecordFacts f;
  f.description = "Revenue breakdown response.";
  f.fields = {described_field("granularity", R"(The requested period granularity ("day", "week", "month").)"),
              described_field("total_revenue", "Sum of all buckets, one entry per currency.")};
  return f;
}

RecordFacts openapi_facts(json::tag<EnergyBucket>) {
  RecordFacts f;
  f.description = "Energy data point.";
  f.fields = {described_field("period", "Bucket label."), described_field("energy_wh", "Energy consumed in Wh."),
              described_field("transaction_count", "Number of transactions.")};
  return f;
}

// Describes the total alone. Energy has one unit, so unlike revenue the total is one number.
RecordFacts openapi_facts(json::tag<EnergyResponse>) {
  RecordFacts f;
  f.description = "Energy breakdown response.";
  f.fields = {described_field("total_energy_wh", "Sum of all buckets in Wh.")};
  return f;
}

RecordFacts openapi_facts(json::tag<PeakHourEntry>) {
  RecordFacts f;
  // The escape is an en dash and keeps the source in ASCII. The bytes it becomes depend on the
  // compiler's execution character set, which is UTF-8 by default in GCC and Clang.
  f.description = "Peak-hour entry (0\u201323).";
  f.fields = {described_field("hour", "Hour of day (0\u201323)."),
              described_field("transaction_count", "Number of transactions that started in this hour."),
              described_field("energy_wh", "Total energy consumed in this hour (Wh).")};
  return f;
}

RecordFacts openapi_facts(json::tag<PeakHoursResponse>) {
  RecordFacts f;
  f.description = "Peak hours response.";
  // Hours run from 0 to 23, which gives the 24 entries; as described, an hour without transactions
  // has its entry too.
  f.fields = {described_field("hours", "24 entries, one per hour."),
              described_field("busiest_hour", "The busiest hour (0\u201323).")};
  return f;
}

RecordFacts openapi_facts(json::tag<StationUptimeEntry>) {
  RecordFacts f;
  f.description = "Per-station uptime entry.";
  // Held in a variable because it needs a second fact besides its description; the other fields
  // are built in place.
  FieldFacts heartbeat = described_field("last_heartbeat", "Last heartbeat as ISO 8601 (if any).");
  heartbeat.format = std::string();
  // The braced list copies `heartbeat`, so a change to it has to come before this assignment; a
  // later one would not reach `f.fields`.
  f.fields = {described_field("status", R"(Current status ("Online" / "Offline" / "Unavailable" / "Unknown").)"),
              described_field("is_connected", "Whether the station is currently connected via WebSocket."),
              heartbeat,
              described_field("seconds_since_heartbeat", "Seconds since last heartbeat."),
              described_field("total_transactions", "Total completed transactions."),
              described_field("total_energy_wh", "Total energy delivered (Wh).")};
  return f;
}

// Gives the record a description and leaves `fields` as it was default-constructed; the text for a
// single station's values is in the overload for StationUptimeEntry.
RecordFacts openapi_facts(json::tag<StationUptimeResponse>) {
  RecordFacts f;
  f.description = "Station uptime response.";
  return f;
}

}  // namespace radu::application::analytics
