/*
 * Gives the analytics results their C++ shape and their JSON names. Each record is a plain
 * aggregate followed by a `json_describe` overload that pairs member names with member pointers,
 * and the larger reports nest the smaller records in vectors. The service fills a record, and the
 * JSON layer then reads it through its table. Nothing here computes or checks a figure, so sums,
 * ordering and agreement between fields are the duty of the code that fills them.
 */
#pragma once
// The analytics reports: the records the analytics service gives and the REST routes
// write as they are, each declared once with its JSON member table. Every member is
// always written, except the two heartbeat members of StationUptimeEntry, left out when
// absent; the heartbeat is written in RFC 3339 with "+00:00".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::application::analytics {

// An amount of money in one currency, in its minor units. Every revenue figure is a list
// of these, one per currency (ascending currency code, empty when there is none): no
// figure adds two currencies.
struct MoneyAmount {
  std::string currency;
  std::int64_t amount = 0;
  // Compares member by member. The records below hold vectors of this type, so their defaulted
  // comparisons need this one, and they are sensitive to order: the same amounts listed in another
  // currency order compare unequal.
  friend bool operator==(const MoneyAmount&, const MoneyAmount&) = default;
};
// The overload stands in the record's own namespace because argument-dependent lookup on
// `json::tag<MoneyAmount>` searches there. The names are literals, so renaming a C++ field leaves
// the JSON unchanged, while a new field stays out of the table until a `json::member` is added for
// it.
constexpr auto json_describe(json::tag<MoneyAmount>) {
  using T = MoneyAmount;
  return json::record("MoneyAmount", json::member("currency", &T::currency), json::member("amount", &T::amount));
}

struct AnalyticsSummary {
  std::uint64_t total_stations = 0;
  // The online and offline counts are stored beside the total, not derived from it; the code that
  // fills them has to keep the three consistent.
  std::uint64_t stations_online = 0;
  std::uint64_t stations_offline = 0;
  std::uint64_t active_transactions = 0;
  std::uint64_t transactions_today = 0;
  // A list rather than a number, so a day without revenue is an empty list, not a zero amount.
  std::vector<MoneyAmount> revenue_today;
  std::vector<MoneyAmount> revenue_month;
  std::int64_t energy_today_wh = 0;
  std::int64_t energy_month_wh = 0;
  friend bool operator==(const AnalyticsSummary&, const AnalyticsSummary&) = default;
};
constexpr auto json_describe(json::tag<AnalyticsSummary>) {
  using T = AnalyticsSummary;
  return json::record(
      "AnalyticsSummary", json::member("total_stations", &T::total_stations),
      json::member("stations_online", &T::stations_online), json::member("stations_offline", &T::stations_offline),
      json::member("active_transactions", &T::active_transactions),
      json::member("transactions_today", &T::transactions_today), json::member("revenue_today", &T::revenue_today),
      json::member("revenue_month", &T::revenue_month), json::member("energy_today_wh", &T::energy_today_wh),
      json::member("energy_month_wh", &T::energy_month_wh));
}

struct RevenueBucket {
  // The bucket's label as `bucket_label` forms it: a stop on 2025-03-07 falls under "2025-03-07"
  // by day, "2025-W10" by week and "2025-03" by month.
  std::string period;
  std::vector<MoneyAmount> revenue;
  std::uint64_t transaction_count = 0;
  friend bool operator==(const RevenueBucket&, const RevenueBucket&) = default;
};
constexpr auto json_describe(json::tag<RevenueBucket>) {
  using T = RevenueBucket;
  return json::record("RevenueBucket", json::member("period", &T::period), json::member("revenue", &T::revenue),
                      json::member("transaction_count", &T::transaction_count));
}

struct RevenueResponse {
  // Echoes the requested period, even an unknown one. A request for "year" is answered with "year"
  // here while the buckets are days, so a reader can't infer the label format from this text.
  std::string granularity;
  std::vector<RevenueBucket> buckets;
  // Kept per currency like the buckets: with revenue in both UZS and USD it has two entries, USD
  // first, since the codes ascend.
  std::vector<MoneyAmount> total_revenue;
  friend bool operator==(const RevenueResponse&, const RevenueResponse&) = default;
};
constexpr auto json_describe(json::tag<RevenueResponse>) {
  using T = RevenueResponse;
  return json::record("RevenueResponse", json::member("granularity", &T::granularity),
                      json::member("buckets", &T::buckets), json::member("total_revenue", &T::total_revenue));
}

struct EnergyBucket {
  std::string period;
  // Whole watt-hours, so 1.5 kWh is held as 1500 and adding buckets brings no rounding.
  std::int64_t energy_wh = 0;
  std::uint64_t transaction_count = 0;
  friend bool operator==(const EnergyBucket&, const EnergyBucket&) = default;
};
constexpr auto json_describe(json::tag<EnergyBucket>) {
  using T = EnergyBucket;
  return json::record("EnergyBucket", json::member("period", &T::period), json::member("energy_wh", &T::energy_wh),
                      json::member("transaction_count", &T::transaction_count));
}

struct EnergyResponse {
  std::string granularity;
  std::vector<EnergyBucket> buckets;
  // A single number, unlike the revenue total, because energy has one unit and can be added across
  // all transactions.
  std::int64_t total_energy_wh = 0;
  friend bool operator==(const EnergyResponse&, const EnergyResponse&) = default;
};
constexpr auto json_describe(json::tag<EnergyResponse>) {
  using T = EnergyResponse;
  return json::record("EnergyResponse", json::member("granularity", &T::granularity),
                      json::member("buckets", &T::buckets), json::member("total_energy_wh", &T::total_energy_wh));
}

struct PeakHourEntry {
  // The UTC hour of the day, 0 to 23, which fits the 8-bit type.
  std::uint8_t hour = 0;
  std::uint64_t transaction_count = 0;
  std::int64_t energy_wh = 0;
  friend bool operator==(const PeakHourEntry&, const PeakHourEntry&) = default;
};
constexpr auto json_describe(json::tag<PeakHourEntry>) {
  using T = PeakHourEntry;
  return json::record("PeakHourEntry", json::member("hour", &T::hour),
                      json::member("transaction_count", &T::transaction_count),
                      json::member("energy_wh", &T::energy_wh));
}

struct PeakHoursResponse {
  std::vector<PeakHourEntry> hours;  // 24 entries, hour 0 to 23
  // A default-constructed response has no hours yet already names 23, so this value alone doesn't
  // show that any transaction took place; the counts in `hours` do.
  std::uint8_t busiest_hour = 23;
  friend bool operator==(const PeakHoursResponse&, const PeakHoursResponse&) = default;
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
  // Separate from `status`: the record doesn't tie the two together, and they may differ.
  bool is_connected = false;
  std::optional<time::UtcDateTime> last_heartbeat;
  // Signed, so the type can also hold a heartbeat later than the clock's current instant. It is
  // optional independently of `last_heartbeat`; whoever fills the entry sets or omits both.
  std::optional<std::int64_t> seconds_since_heartbeat;
  std::uint64_t total_transactions = 0;
  std::int64_t total_energy_wh = 0;
  friend bool operator==(const StationUptimeEntry&, const StationUptimeEntry&) = default;
};
constexpr auto json_describe(json::tag<StationUptimeEntry>) {
  using T = StationUptimeEntry;
  // `last_heartbeat` alone names a codec, `DateTimeRfc3339`, because the text form of a time has
  // to be chosen; the other members use the default for their type.
  return json::record("StationUptimeEntry", json::member("charge_point_id", &T::charge_point_id),
                      json::member("vendor", &T::vendor), json::member("model", &T::model),
                      json::member("status", &T::status), json::member("is_connected", &T::is_connected),
                      json::member<json::DateTimeRfc3339>("last_heartbeat", &T::last_heartbeat),
                      json::member("seconds_since_heartbeat", &T::seconds_since_heartbeat),
                      json::member("total_transactions", &T::total_transactions),
                      json::member("total_energy_wh", &T::total_energy_wh));
}

struct StationUptimeResponse {
  std::vector<StationUptimeEntry> stations;
  friend bool operator==(const StationUptimeResponse&, const StationUptimeResponse&) = default;
};
constexpr auto json_describe(json::tag<StationUptimeResponse>) {
  // The list is wrapped in an object, so further members can be added later without changing the
  // top-level JSON type.
  return json::record("StationUptimeResponse", json::member("stations", &StationUptimeResponse::stations));
}

}  // namespace radu::application::analytics
